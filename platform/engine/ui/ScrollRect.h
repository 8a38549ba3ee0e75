// ScrollRect: a viewport (its own rectangle) over a larger content RectTransform that drags,
// scrolls and glides (inertia, decelerating) within its bounds. The position is also a
// normalized position: (0, 0) bottom-left, (1, 1) top-right of the scrollable range.
// RecycleList: a virtualised vertical list on a ScrollRect: n rows of one height, but only the
// rows in view (plus one each side) exist as objects, copies of a template that are reused as
// the list scrolls; onItemShown(object, index) fills a row when it takes a new index.
// Main thread.
#pragma once

#include <vector>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/EventHandlers.h"
#include "platform/engine/Ref.h"
#include "platform/engine/ui/Signal.h"

namespace engine {

class RectTransform;

enum class MovementType { Unrestricted, Elastic, Clamped };

class ScrollRect : public Cloneable<ScrollRect>,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
 public:
  bool horizontal = false;
  bool vertical = true;
  // Elastic: a drag may pull the content past its bounds (the further, the harder: a rubber
  // band of the viewport's size) and a glide may run past them; once let go, the content springs
  // back, critically damped, in about `elasticity` seconds. Scroll-wheel and script moves stay
  // within the bounds.
  MovementType movementType = MovementType::Clamped;
  float elasticity = 0.1f;
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  float scrollSensitivity = 1;
  Signal<Vector2> onValueChanged;

  ScrollRect() = default;
  // A copy (Instantiate) takes the settings and the content (the copy's own when the content
  // was copied with it); motion, drags and listeners stay with the original.
  ScrollRect(const ScrollRect& o)
      : IEventSystemHandler(o), Cloneable<ScrollRect>(o), IInitializePotentialDragHandler(o), IBeginDragHandler(o), IDragHandler(o),
        IEndDragHandler(o), IScrollHandler(o), horizontal(o.horizontal), vertical(o.vertical), movementType(o.movementType),
        elasticity(o.elasticity), inertia(o.inertia), decelerationRate(o.decelerationRate), scrollSensitivity(o.scrollSensitivity),
        m_content(o.m_content) {}

  RectTransform* content() const { return m_content.get(); }
  void SetContent(RectTransform* content) { m_content = Ref<RectTransform>(content); }
  Vector2 velocity() const { return m_velocity; }
  void SetVelocity(Vector2 v);
  bool dragging() const { return m_dragging; }

  Vector2 normalizedPosition() const;
  // Each part clamped to [0, 1]; NaN parts are refused (false).
  bool SetNormalizedPosition(Vector2 p);
  // Moves the content by delta (canvas units) within the bounds; fires onValueChanged.
  void MoveContent(Vector2 delta);
  void StopMovement() { m_velocity = {}; }
  // Width and height the content can scroll by (0 when it fits).
  Vector2 scrollRange() const;
  // How far the content is scrolled from its top-left: x to the left, y up (>= 0).
  Vector2 offset() const;

  void OnInitializePotentialDrag(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
  void OnScroll(PointerEventData& data) override;
  std::string TypeName() const override { return "ScrollRect"; }

 protected:
  void LateUpdate() override;
  void RemapReferences(const CloneMap& map) override;

 private:
  Rect ContentInView() const;  // the content's rectangle in the viewport's space
  Vector2 Clamp(Vector2 anchored) const;
  // The move that would bring the content back within its bounds (zero when it is).
  Vector2 Correction() const;
  float Scale() const;
  void ElasticDrag(Vector2 delta);
  void ElasticLateUpdate(float dt);
  void SetPosition(Vector2 anchored);  // fires onValueChanged when it moved

  Ref<RectTransform> m_content;
  Vector2 m_velocity;
  Vector2 m_lastPosition;
  bool m_dragging = false;
  int64_t m_lastDragFrame = 0;
  // Elastic drags: where the content was when the drag began and the finger's travel since.
  Vector2 m_dragStart;
  Vector2 m_dragTravel;
};

class RecycleList : public Cloneable<RecycleList> {
 public:
  static constexpr int kMaxItems = 10'000'000;
  // Called when a row object takes a new index (or on Refresh).
  std::function<void(SceneObject* item, int index)> onItemShown;

  RecycleList() = default;
  // A copy (Instantiate) takes the template (the copy's own when it was copied with it), the
  // row size and the count, and makes its own rows when it first lays out: the original's rows
  // are not copied. onItemShown stays with the original, as a widget's listeners do.
  RecycleList(const RecycleList& o)
      : Cloneable<RecycleList>(o), m_template(o.m_template), m_height(o.m_height), m_spacing(o.m_spacing), m_count(o.m_count) {}

  // The object copied for rows (kept inactive). Must not be the list's own object or content.
  bool SetTemplate(SceneObject* item);
  SceneObject* itemTemplate() const { return m_template.get(); }
  // Row height and gap, canvas units; must be finite, height > 0, spacing >= 0.
  bool SetItemSize(float height, float spacing);
  float itemHeight() const { return m_height; }
  float spacing() const { return m_spacing; }
  // 0..kMaxItems; sizes the content and re-binds the rows in view.
  bool SetItemCount(int count);
  int itemCount() const { return m_count; }
  // Scrolls so that index is the top row.
  bool ScrollToIndex(int index);
  // Calls onItemShown for every row in view again (the data changed).
  void Refresh();
  // Row objects that exist (the pool), and the index each shows (-1: hidden).
  size_t poolSize() const { return m_pool.size(); }
  int firstVisibleIndex() const;
  SceneObject* itemAt(int index) const;
  std::string TypeName() const override { return "RecycleList"; }

 protected:
  void LateUpdate() override { Layout(false); }
  void RemapReferences(const CloneMap& map) override { map.Remap(m_template); }
  void ObjectsMadeAtRunTime(std::vector<const SceneObject*>& out) const override;

 private:
  ScrollRect* scroll() const;
  // Puts the rows in view on pool objects; force: call onItemShown for every row in view.
  void Layout(bool force);

  struct Row {
    Ref<SceneObject> object;
    int index = -1;
  };
  Ref<SceneObject> m_template;
  std::vector<Row> m_pool;
  std::vector<bool> m_shown;  // kept: Layout runs every frame
  float m_height = 100;
  float m_spacing = 0;
  int m_count = 0;
};

}  // namespace engine
