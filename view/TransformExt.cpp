/*
 * Changes single coordinates of a transform by reading the whole vector, replacing the named parts
 * and writing it back. The position setters without "Local" in their name work in world space, the
 * others relative to the parent. Two further helpers destroy a transform's children and start an
 * endless rotation tween.
 */
#include "view/TransformExt.h"

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"

namespace view::TransformExt {

void DestroyAllChildren(engine::Transform& t) {
  engine::SceneObject* o = t.sceneObject();
  // Counting down keeps the remaining indices valid even if a child leaves the list. The test
  // comes before the decrement, so the unsigned i is safe at zero: three children give 2, 1, 0,
  // and none skips the loop.
  for (size_t i = o->childCount(); i-- > 0;)
    if (engine::SceneObject* child = o->GetChild(i)) o->engine().Destroy(child);
}

void SetPosX(engine::Transform& t, float x) {
  engine::Vector3 p = t.position();
  t.SetPosition({x, p.y, p.z});
}
void SetPosY(engine::Transform& t, float y) {
  engine::Vector3 p = t.position();
  t.SetPosition({p.x, y, p.z});
}
void SetPosZ(engine::Transform& t, float z) {
  engine::Vector3 p = t.position();
  t.SetPosition({p.x, p.y, z});
}
void SetPosXY(engine::Transform& t, float x, float y) {
  engine::Vector3 p = t.position();
  t.SetPosition({x, y, p.z});
}
void SetLocalPosX(engine::Transform& t, float x) {
  engine::Vector3 p = t.localPosition();
  t.SetLocalPosition({x, p.y, p.z});
}
void SetLocalPosY(engine::Transform& t, float y) {
  engine::Vector3 p = t.localPosition();
  t.SetLocalPosition({p.x, y, p.z});
}
void SetLocalPosZ(engine::Transform& t, float z) {
  engine::Vector3 p = t.localPosition();
  t.SetLocalPosition({p.x, p.y, z});
}
void SetLocalPosXY(engine::Transform& t, float x, float y) {
  engine::Vector3 p = t.localPosition();
  t.SetLocalPosition({x, y, p.z});
}
void SetLocalScaleX(engine::Transform& t, float s) {
  engine::Vector3 v = t.localScale();
  t.SetLocalScale({s, v.y, v.z});
}
void SetLocalScaleY(engine::Transform& t, float s) {
  engine::Vector3 v = t.localScale();
  t.SetLocalScale({v.x, s, v.z});
}
void SetLocalScaleXY(engine::Transform& t, float s) {
  engine::Vector3 v = t.localScale();
  t.SetLocalScale({s, s, v.z});
}
void SetLocalRotationZ(engine::Transform& t, float r) {
  engine::Vector3 e = t.localEulerAngles();
  t.SetLocalEulerAngles({e.x, e.y, r});
}

engine::Tween DORotateLoop(engine::Transform& t, float onceDuration) {
  // Linear easing keeps the speed even across the seam between loops, where another ease would
  // slow down or speed up on each turn. A onceDuration of 2 turns 180 degrees a second.
  return t.engine()
      .tweens()
      .LocalRotateBy(&t, {0, 0, -360}, onceDuration)
      .SetEase(engine::Ease::Linear)
      .SetLoops(-1, engine::LoopType::Incremental);
}

}  // namespace view::TransformExt
