// The tween library for scripts: tweens of transforms, rectangle transforms, graphics and plain
// values, their eases and loops, and sequences.
#include <cmath>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

#include "lua/EngineExports.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Tweens.h"

namespace lua::engine_exports {

namespace {

using engine::Ease;
using engine::LoopType;
using engine::Tween;

// Looks the running engine up on every call instead of caching it, so the rows follow whichever
// engine is current. The object before the dot is evaluated ahead of the call's arguments, so in
// Library().Move(...) a missing engine is reported before a bad target or duration.
engine::Tweens& Library() {
  engine::Engine* e = engine::Engine::Current();
  if (e == nullptr) throw std::runtime_error("no engine is running");
  return e->tweens();
}

float Seconds(double s, [[maybe_unused]] const char* member) {
  // The finite test has to be there because NaN compares false with both bounds and would slip
  // past them. Both ends are allowed: 0 and 1000000 pass, while -0.5 and 1000001 throw.
  if (!std::isfinite(s) || s < 0 || s > 1e6)
    throw std::runtime_error(fmt::format("expected seconds from 0 to 1000000, got {}", s));
  // The range test comes first, so the narrowing to float cannot overflow.
  return static_cast<float>(s);
}

// Turns a null pointer into a script error and otherwise gives back the same object. Callers write
// &Target(t, ...) to get their pointer back once it is known not to be null, which lets the check
// sit inside the argument list.
template <class T>
T& Target(T* t, [[maybe_unused]] const char* member) {
  if (t == nullptr) throw std::runtime_error(std::string("the target is nil or destroyed"));
  return *t;
}

// Only Tweens::Sequence makes sequences, and a tween's id is never reused: a handle that is not
// a sequence's reads isSequence false for good (and the handle knows it without a lookup).
bool NotSequence(const Tween& t) { return !t.MadeAsSequence(); }

// Refuses an empty function when the script sets it, not later when the tween would call it. The
// type is fixed to callbacks without arguments, so Tween.Float has to test its setter by itself.
std::function<void()> Required(std::function<void()> fn, [[maybe_unused]] const char* member) {
  if (!fn) throw std::runtime_error(std::string("expected a function"));
  return fn;
}

void RegisterEnums(script::Registry& r) {
  // The position in this table is the enum value: entry 0 is Linear and entry 3 is InOutQuad. The
  // order must therefore match the order of engine::Ease, which the compiler does not check.
  static constexpr const char* kEaseNames[] = {
      "Linear",  "InQuad",   "OutQuad",   "InOutQuad", "InCubic",  "OutCubic",  "InOutCubic", "InSine",
      "OutSine", "InOutSine", "OutBack",  "InBack",    "InOutBack", "InExpo",   "OutExpo",    "InOutExpo",
      "InQuart", "OutQuart", "InOutQuart", "OutBounce", "InBounce", "InOutBounce", "OutElastic", "InElastic"};
  // Stops the build when an ease is added or removed without its name. It compares the counts
  // only, so two swapped names would still compile.
  static_assert(std::size(kEaseNames) == engine::kEaseCount);
  script::EnumBinding<Ease> ease("Ease");
  // Casts each index to an Ease, which needs the enum to run from 0 to kEaseCount - 1 without
  // gaps. SetEase relies on the same range.
  for (int i = 0; i < engine::kEaseCount; ++i) ease.Value(kEaseNames[i], static_cast<Ease>(i));
  r.Add(ease);
  // SetLoops checks its loop type against 0 to 2, so a fourth name here needs that upper bound
  // raised as well.
  r.Add(script::EnumBinding<LoopType>("LoopType")
            .Value("Restart", LoopType::Restart)
            .Value("Yoyo", LoopType::Yoyo)
            .Value("Incremental", LoopType::Incremental));
}

}  // namespace

void RegisterTweenRows(script::Registry& r) {
  RegisterEnums(r);
  using engine::Graphic;
  using engine::RectTransform;
  using engine::Transform;
  using engine::Vector2;
  using engine::Vector3;
  // The statics start tweens through the current engine's library and hand back what it returns;
  // the methods work on the handle they are called on and do not look the engine up. Arguments are
  // checked before the library or the tween is called, so a refused argument starts or changes
  // nothing.
  r.Add(script::ClassBinding<Tween>("Tween")
            // Creating tweens.
            .Static("Move",
                    [](Transform* t, const Vector3& to, double d) {
                      return Library().Move(&Target(t, "Tween.Move"), CheckedVector(to, "Tween.Move"), Seconds(d, "Tween.Move"));
                    })
            .Static("LocalMove",
                    [](Transform* t, const Vector3& to, double d) {
                      return Library().LocalMove(&Target(t, "Tween.LocalMove"), CheckedVector(to, "Tween.LocalMove"),
                                                 Seconds(d, "Tween.LocalMove"));
                    })
            .Static("Scale",
                    [](Transform* t, const Vector3& to, double d) {
                      return Library().Scale(&Target(t, "Tween.Scale"), CheckedVector(to, "Tween.Scale"), Seconds(d, "Tween.Scale"));
                    },
                    [](Transform* t, double to, double d) {
                      // One number scales all three axes alike: 2 becomes {2, 2, 2}. It is checked
                      // once, before it is copied into the vector.
                      float s = CheckedFloat(to, "Tween.Scale");
                      return Library().Scale(&Target(t, "Tween.Scale"), {s, s, s}, Seconds(d, "Tween.Scale"));
                    })
            .Static("Rotate",
                    [](Transform* t, const Vector3& euler, double d) {
                      // Goes to LocalRotate, so despite the shorter script name the angles are
                      // local ones. Move and LocalMove, by contrast, are two separate rows.
                      return Library().LocalRotate(&Target(t, "Tween.Rotate"), CheckedVector(euler, "Tween.Rotate"),
                                                   Seconds(d, "Tween.Rotate"));
                    })
            .Static("RotateBy",
                    [](Transform* t, const Vector3& delta, double d) {
                      return Library().LocalRotateBy(&Target(t, "Tween.RotateBy"), CheckedVector(delta, "Tween.RotateBy"),
                                                     Seconds(d, "Tween.RotateBy"));
                    })
            .Static("AnchorPos",
                    [](RectTransform* t, const Vector2& to, double d) {
                      return Library().AnchorPos(&Target(t, "Tween.AnchorPos"), CheckedVector(to, "Tween.AnchorPos"),
                                                 Seconds(d, "Tween.AnchorPos"));
                    })
            .Static("Fade",
                    [](Graphic* g, double alpha, double d) {
                      return Library().Fade(&Target(g, "Tween.Fade"), CheckedFloat(alpha, "Tween.Fade"), Seconds(d, "Tween.Fade"));
                    })
            .Static("Color",
                    [](Graphic* g, const engine::Color& to, double d) {
                      // Tests the four parts by hand, alpha included, and only for being finite.
                      // Values below 0 or above 1 are passed on to the library as they are.
                      for (float c : {to.r, to.g, to.b, to.a})
                        if (!std::isfinite(c)) throw std::runtime_error("the colour has a NaN or infinite part");
                      return Library().ColorTo(&Target(g, "Tween.Color"), to, Seconds(d, "Tween.Color"));
                    })
            // Tween.Float(from, to, seconds, function(value) ... end [, target]): a value tween; with a
            // target it dies with that object.
            .Static("Float",
                    [](double from, double to, double d, std::function<void(float)> setter, std::optional<engine::Object*> target) {
                      // Required takes callbacks without arguments, and a setter that needs a
                      // float does not convert to that type, so the test is written out here.
                      if (!setter) throw std::runtime_error("expected a function");
                      engine::Object* owner = target.value_or(nullptr);
                      // Tells a target that was left out from one that was given but is null. Left
                      // out, the tween runs with a null owner; given but gone, the call fails,
                      // since otherwise the script would get a tween tied to nothing when it had
                      // asked for an owner.
                      if (target && owner == nullptr) throw std::runtime_error("the target is nil or destroyed");
                      return Library().Float(owner, CheckedFloat(from, "Tween.Float"), CheckedFloat(to, "Tween.Float"),
                                             Seconds(d, "Tween.Float"), std::move(setter));
                    })
            .Static("Sequence", [] { return Library().Sequence(); })
            .Static("KillAll", [](std::optional<bool> complete) { return Library().KillAll(complete.value_or(false)); })
            .Static("Kill",
                    [](engine::Object* target, std::optional<bool> complete) {
                      // A nil target counts as nothing to kill, so cleanup code can call this
                      // without a test. It returns before Library() is called and so works even
                      // with no engine running. The 0 also has to be an int, like the other
                      // return, for the lambda's return type to be deduced.
                      if (target == nullptr) return 0;
                      return Library().Kill(target, complete.value_or(false));
                    })
            .StaticProperty("activeCount", [] { return static_cast<int>(Library().activeCount()); })
            // Settings (each returns the tween, so calls chain).
            .Method("SetEase",
                    [](Tween& t, Ease e) {
                      // Set up on every tween a script starts: the range test inline, the text from CheckedInt.
                      if (const int v = static_cast<int>(e); v < 0 || v >= engine::kEaseCount) [[unlikely]]
                        CheckedInt(v, 0, engine::kEaseCount - 1, "Tween.SetEase");
                      // The test above lets through 0 to kEaseCount - 1, which are the values
                      // named in RegisterEnums.
                      t.SetEase(e);
                      return script::ReturnSelf{};
                    })
            .Method("SetLoops",
                    [](Tween& t, double loops, std::optional<LoopType> type) {
                      // The count may be -1 or anything up to 1000000000, which still fits a
                      // 32-bit int. No loop type means Restart, so SetLoops(3) and SetLoops(3,
                      // LoopType.Restart) do the same.
                      int n = CheckedInt(loops, -1, 1e9, "Tween.SetLoops");
                      LoopType lt = type.value_or(LoopType::Restart);
                      // Called for the check alone. Both arguments are tested before SetLoops, so
                      // a bad type does not leave the tween with a new count and the old type.
                      CheckedInt(static_cast<double>(static_cast<int>(lt)), 0, 2, "Tween.SetLoops");
                      t.SetLoops(n, lt);
                      return script::ReturnSelf{};
                    })
            // Settings hand back the script's own handle: a chain makes no new objects.
            .Method("SetDelay",
                    [](Tween& t, double s) {
                      t.SetDelay(Seconds(s, "Tween.SetDelay"));
                      return script::ReturnSelf{};
                    })
            .Method("SetUpdate",
                    [](Tween& t, bool unscaled) {
                      // Sets the unscaled flag and takes a boolean. It has nothing to do with
                      // OnUpdate, which takes the function to call.
                      t.SetUnscaled(unscaled);
                      return script::ReturnSelf{};
                    })
            .Method("OnComplete",
                    [](Tween& t, std::function<void()> fn) {
                      // The function is moved through Required into the tween, so it is not copied
                      // on the way and an empty one is refused before the tween is touched.
                      t.OnComplete(Required(std::move(fn), "Tween.OnComplete"));
                      return script::ReturnSelf{};
                    })
            .Method("OnUpdate",
                    [](Tween& t, std::function<void()> fn) {
                      t.OnUpdate(Required(std::move(fn), "Tween.OnUpdate"));
                      return script::ReturnSelf{};
                    })
            // Control.
            .Method("Kill", [](Tween& t, std::optional<bool> complete) { t.Kill(complete.value_or(false)); })
            .Method("Complete", [](Tween& t) { t.Complete(); })
            .Method("Pause", [](Tween& t) { t.Pause(); })
            .Method("Play", [](Tween& t) { t.Play(); })
            .Method("IsActive", [](Tween& t) { return t.IsActive(); })
            .Method("IsPlaying", [](Tween& t) { return t.IsPlaying(); })
            .Method("Elapsed", [](Tween& t) { return t.Elapsed(); })
            .Method("Duration", [](Tween& t) { return t.Duration(); })
            // Sequences.
            .Method("Append", [](Tween& s, const Tween& t) { return s.Append(t); })
            .Method("Join", [](Tween& s, const Tween& t) { return s.Join(t); })
            .Method("Insert", [](Tween& s, double at, const Tween& t) { return s.Insert(Seconds(at, "Tween.Insert"), t); })
            .Method("AppendInterval", [](Tween& s, double d) { return s.AppendInterval(Seconds(d, "Tween.AppendInterval")); })
            .Method("PrependInterval", [](Tween& s, double d) { return s.PrependInterval(Seconds(d, "Tween.PrependInterval")); })
            .Method("AppendCallback",
                    [](Tween& s, std::function<void()> fn) { return s.AppendCallback(Required(std::move(fn), "Tween.AppendCallback")); })
            .Method("InsertCallback",
                    [](Tween& s, double at, std::function<void()> fn) {
                      // The time obeys the same limits as a duration, 0 to 1000000 seconds. What
                      // the sequence call returns goes back to the script; these rows do not use
                      // ReturnSelf as the settings do.
                      return s.InsertCallback(Seconds(at, "Tween.InsertCallback"), Required(std::move(fn), "Tween.InsertCallback"));
                    })
            .Property("isSequence", [](Tween& t) { return t.IsSequence(); })
            // Tweens are started and set up by chains every frame: their handles (all but
            // sequences') look methods up in a plain table.
            .PlainWhen<&NotSequence>({"isSequence"}));
}

}  // namespace lua::engine_exports
