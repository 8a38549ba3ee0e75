// Animators, particle systems and skeleton animations for scripts, and their component kinds.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "lua/EngineExports.h"
#include "platform/engine/Animator.h"
#include "platform/engine/ComponentTypes.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/Skeleton.h"
#include "platform/script/ClassBinding.h"

namespace lua::engine_exports {
namespace {

using engine::Animator;
using engine::AnimatorStateInfo;
using engine::ParticleSystem;
using engine::SkeletonAnimation;

// Binds animators, particle systems and skeleton animations for scripts. RegisterAnimationRows
// first enters the three component types under their names, which is what lookups and additions by
// name go by, then adds the rows of each kind. Many settings are plain public fields, so the
// setters here do the checking: a number passes CheckedFloat, CheckedInt or NonNegative before it
// is stored, and a refused one raises and leaves the old value in place.
float NonNegative(double v, std::string_view member) {
  // The finite check has to come first: NaN compares false with everything, so it would slip
  // through the test for less than 0. The sign is tested after the conversion to float, so 0
  // itself passes and -0.5 is refused.
  float f = CheckedFloat(v, member);
  if (f < 0) throw std::runtime_error(fmt::format("expected 0 or more, got {}", v));
  return f;
}

// State information is bound read-only, so a script can inspect the playing state but changes it
// only through the animator's own rows.
void RegisterAnimatorRows(script::Registry& r) {
  r.Add(script::ClassBinding<AnimatorStateInfo>("AnimatorStateInfo")
            .ReadOnlyField("name", &AnimatorStateInfo::name)
            .ReadOnlyField("length", &AnimatorStateInfo::length)
            .ReadOnlyField("normalizedTime", &AnimatorStateInfo::normalizedTime)
            .ReadOnlyField("loop", &AnimatorStateInfo::loop)
            .Method("IsName", [](AnimatorStateInfo& s, std::string_view n) { return s.IsName(n); }));
  // Speed is only required to be finite; 0 and negative values reach the animator as given.
  r.Add(script::ClassBinding<Animator>("Animator")
            .Base<engine::Component>()
            .Property("speed", [](Animator& a) { return a.speed; }, [](Animator& a, double v) { a.speed = CheckedFloat(v, "Animator.speed"); })
            .Property("hasState", &Animator::hasState)
            .Method("Play", [](Animator& a, const std::string& state, std::optional<double> normalizedTime) {
              // Without a time the state is played from 0. The time is checked only when given,
              // and is not limited to the range 0 to 1 here.
              return a.Play(state, normalizedTime ? CheckedFloat(*normalizedTime, "Animator.Play") : 0.f);
            })
            .Method("GetCurrentAnimatorStateInfo", [](Animator& a, std::optional<int> layer) {
              // Without an argument the script gets layer 0.
              return a.GetCurrentAnimatorStateInfo(layer.value_or(0));
            }));
}

// The setters for duration, lifetime and rate share NonNegative, so a script cannot store a
// negative or NaN amount. The flags loop and playOnAwake need no check and are bound straight to
// their fields.
void RegisterParticleRows(script::Registry& r) {
  // Play, Stop, Pause and Clear take the children along unless the script passes false, so one
  // call on the top object handles an effect built from several systems.
  r.Add(script::ClassBinding<ParticleSystem>("ParticleSystem")
            .Base<engine::Component>()
            .Method("Play", [](ParticleSystem& p, std::optional<bool> withChildren) { p.Play(withChildren.value_or(true)); })
            .Method("Stop", [](ParticleSystem& p, std::optional<bool> withChildren, std::optional<bool> clear) {
              // The two flags have opposite defaults: a bare Stop() is passed on as (true, false),
              // children included and without the request to clear.
              p.Stop(withChildren.value_or(true), clear.value_or(false));
            })
            .Method("Pause", [](ParticleSystem& p, std::optional<bool> withChildren) { p.Pause(withChildren.value_or(true)); })
            .Method("Clear", [](ParticleSystem& p, std::optional<bool> withChildren) { p.Clear(withChildren.value_or(true)); })
            .Method("Simulate", [](ParticleSystem& p, double seconds) { p.Simulate(NonNegative(seconds, "ParticleSystem.Simulate")); })
            .Property("isPlaying", &ParticleSystem::isPlaying)
            .Property("isPaused", &ParticleSystem::isPaused)
            .Property("isStopped", &ParticleSystem::isStopped)
            .Property("isEmitting", &ParticleSystem::isEmitting)
            .Property("particleCount", &ParticleSystem::particleCount)
            .Property("time", &ParticleSystem::time)
            .Field("loop", &ParticleSystem::loop)
            .Field("playOnAwake", &ParticleSystem::playOnAwake)
            .Property("duration", [](ParticleSystem& p) { return p.duration; },
                      [](ParticleSystem& p, double v) { p.duration = NonNegative(v, "ParticleSystem.duration"); })
            .Property("startLifetime", [](ParticleSystem& p) { return p.startLifetime; },
                      [](ParticleSystem& p, double v) { p.startLifetime = NonNegative(v, "ParticleSystem.startLifetime"); })
            .Property("emissionRate", [](ParticleSystem& p) { return p.emissionRate; },
                      [](ParticleSystem& p, double v) { p.emissionRate = NonNegative(v, "ParticleSystem.emissionRate"); })
            .Property("maxParticles", [](ParticleSystem& p) { return p.maxParticles; }, [](ParticleSystem& p, double v) {
              // The cap itself is allowed; one more raises instead of being cut down to the cap.
              p.maxParticles = CheckedInt(v, 0, ParticleSystem::kParticleCap, "ParticleSystem.maxParticles");
            }));
}

// The time scale must be finite but may be 0 or negative. Tracks are numbered from 0, and reading
// a name without a track number means track 0.
void RegisterSkeletonRows(script::Registry& r) {
  r.Add(script::ClassBinding<SkeletonAnimation>("SkeletonAnimation")
            .Base<engine::Component>()
            .Property("timeScale", [](SkeletonAnimation& s) { return s.timeScale; },
                      [](SkeletonAnimation& s, double v) { s.timeScale = CheckedFloat(v, "SkeletonAnimation.timeScale"); })
            // True when the animation exists and the track is in range (0..7).
            .Method("SetAnimation",
                    [](SkeletonAnimation& s, double track, const std::string& name, bool loop) {
                      // The last valid track is one below the number of tracks, hence the - 1. The
                      // returned entry is reduced to a yes or no, so scripts never hold a pointer
                      // to it.
                      return s.SetAnimation(CheckedInt(track, 0, SkeletonAnimation::kMaxTracks - 1, "SkeletonAnimation.SetAnimation"),
                                            name, loop) != nullptr;
                    })
            .Method("ClearTracks", &SkeletonAnimation::ClearTracks)
            .Method("GetCurrentAnimationName",
                    [](SkeletonAnimation& s, std::optional<int> track) -> std::string {
                      // Two things can be absent: the track may have no entry, and an entry may
                      // have no animation. Both give an empty string, so a script need not test
                      // for nil.
                      const engine::TrackEntry* e = s.GetCurrent(track.value_or(0));
                      return e && e->animation ? e->animation->name : std::string();
                    })
            .Property("animationNames", [](SkeletonAnimation& s) {
              std::vector<std::string> names;
              // Without skeleton data the list is empty. It is built afresh at each read, so a
              // script that loops over the names does better to keep the result.
              if (const auto& data = s.skeletonData())
                for (const auto& clip : data->animations) names.push_back(clip.name);
              return names;
            }));
}

}  // namespace

void RegisterAnimationRows(script::Registry& r) {
  // These names are what scripts pass to AddComponent and GetComponent, and they match the binding
  // names below. Change one and the other has to follow.
  engine::ComponentTypes::Register<Animator>("Animator");
  engine::ComponentTypes::Register<ParticleSystem>("ParticleSystem");
  engine::ComponentTypes::Register<SkeletonAnimation>("SkeletonAnimation");
  RegisterAnimatorRows(r);
  RegisterParticleRows(r);
  RegisterSkeletonRows(r);
}

}  // namespace lua::engine_exports
