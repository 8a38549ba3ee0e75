// Applying skeleton animations: key search per timeline, interpolation, bone world transforms
// and linear skinning.
#include "platform/engine/Skeleton.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Material.h"
#include "platform/engine/Texture.h"

namespace engine {
namespace {

constexpr float kDegToRad = 0.017453292519943295f;

// Value of a timeline at t: linear between keys, held at the ends. stride 1 or 2.
void Sample(const BoneTimeline& tl, float t, int stride, float* out) {
  const auto& times = tl.times;
  size_t n = times.size();
  // Leaves out as it was, so the caller's starting value survives an empty timeline.
  if (n == 0) return;
  if (t <= times[0]) {
    for (int i = 0; i < stride; ++i) out[i] = tl.values[size_t(i)];
    return;
  }
  if (t >= times[n - 1]) {
    for (int i = 0; i < stride; ++i) out[i] = tl.values[(n - 1) * size_t(stride) + size_t(i)];
    return;
  }
  // The two end checks above leave t strictly between the first and last key, so hi is at least 1
  // and less than n. When keys share a time, the last of them becomes lo: times 0, 1, 1, 2 at t =
  // 1 give lo = 2 and hi = 3. The divisor below is therefore never zero.
  size_t hi = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  size_t lo = hi - 1;
  float f = (t - times[lo]) / (times[hi] - times[lo]);
  for (int i = 0; i < stride; ++i) {
    float a = tl.values[lo * size_t(stride) + size_t(i)], b = tl.values[hi * size_t(stride) + size_t(i)];
    if (stride == 1) {  // rotations take the short way round
      // From 170 to -170 degrees: -340 + 540 = 200, less 180 is 20, so the bone turns on to 190
      // instead of going back through 0.
      float d = std::fmod(b - a + 540.f, 360.f) - 180.f;
      out[i] = a + d * f;
    } else {
      out[i] = a + (b - a) * f;
    }
  }
}

}  // namespace

// When names repeat, the first match wins. The pointer leads into animations, so it lasts only
// while that vector is unchanged.
const SkeletonClip* SkeletonData::FindAnimation(std::string_view n) const {
  for (const auto& a : animations)
    if (a.name == n) return &a;
  return nullptr;
}

// Checks what playback later takes for granted: it indexes bones, keys and vertices with no range
// tests of its own. Stops at the first problem and describes it in why.
bool SkeletonData::Validate(std::string* why) const {
  auto no = [&](std::string s) {
    if (why) *why = std::move(s);
    return false;
  };
  // A parent must come before its child, which lets LateUpdateMesh finish all bones in a single
  // forward pass. -1 marks a root, and there may be several.
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].parent >= int(i) || bones[i].parent < -1) return no(fmt::format("bone {} has parent {}", i, bones[i].parent));
  for (const auto& a : animations)
    for (const auto& tl : a.timelines) {
      size_t stride = tl.kind == BoneTimeline::Kind::Rotate ? 1 : 2;
      if (tl.bone < 0 || size_t(tl.bone) >= bones.size())
        return no(fmt::format("animation \"{}\" names bone {}", a.name, tl.bone));
      // Key times must be sorted for the binary search in Sample, and each key needs one value for
      // a rotation or two for a translation.
      if (tl.values.size() != tl.times.size() * stride || !std::is_sorted(tl.times.begin(), tl.times.end()))
        return no(fmt::format("animation \"{}\" has a malformed timeline", a.name));
    }
  for (const auto& v : vertices)
    if (v.bone < 0 || size_t(v.bone) >= bones.size()) return no(fmt::format("a vertex names bone {}", v.bone));
  return true;
}

// Builds a rig purely by formula, so equal arguments give equal data. Out-of-range counts are
// clamped rather than refused; keys is at least 2 because key times are divided by keys - 1.
std::shared_ptr<SkeletonData> SkeletonData::MakeRig(int boneCount, int verticesPerBone, std::vector<std::string> names,
                                                    int keys) {
  boneCount = std::clamp(boneCount, 1, 4096);
  verticesPerBone = std::clamp(verticesPerBone, 0, 256);
  keys = std::clamp(keys, 2, 1024);
  auto d = std::make_shared<SkeletonData>();
  d->name = "rig";
  for (int i = 0; i < boneCount; ++i) {
    // A tree: every bone hangs off the one half its index, so depth grows slowly.
    d->bones.push_back({fmt::format("bone{}", i), i == 0 ? -1 : (i - 1) / 2, i == 0 ? 0.f : 10.f, 0, 0, 1, 1});
    for (int v = 0; v < verticesPerBone; ++v) d->vertices.push_back({i, {float(v), float(v % 3) - 1}});
  }
  for (size_t a = 0; a < names.size(); ++a) {
    // Clips differ in length by their place in names: 1, 1.5, 2 seconds and so on.
    SkeletonClip clip{names[a], 1.f + float(a) * 0.5f, {}};
    for (int b = 0; b < boneCount; ++b) {
      BoneTimeline rot{b, BoneTimeline::Kind::Rotate, {}, {}}, move{b, BoneTimeline::Kind::Translate, {}, {}};
      for (int k = 0; k < keys; ++k) {
        // Spreads the keys evenly from 0 to the clip's end: five keys over 1 second fall at 0,
        // 0.25, 0.5, 0.75 and 1.
        float t = clip.duration * float(k) / float(keys - 1);
        rot.times.push_back(t);
        rot.values.push_back(std::sin(float(k + b + int(a))) * 45.f);
        move.times.push_back(t);
        move.values.insert(move.values.end(), {10.f + std::cos(float(k)), std::sin(float(k + b))});
      }
      clip.timelines.push_back(std::move(rot));
      clip.timelines.push_back(std::move(move));
    }
    d->animations.push_back(std::move(clip));
  }
  return d;
}

// Refused data leaves the present skeleton and its tracks as they were. Validation happens here
// and not on each frame, so the shared data must keep its shape while it is in use.
bool SkeletonAnimation::SetSkeletonData(std::shared_ptr<SkeletonData> data) {
  std::string why;
  if (!data || !data->Validate(&why)) {
    Log::Errorf("skeleton data refused: {}", data ? why : "none given");
    return false;
  }
  m_data = std::move(data);
  // Track entries point at clips inside the former data, so they must go before anything reads
  // them again.
  ClearTracks();
  m_pose.resize(m_data->bones.size());
  for (size_t i = 0; i < m_pose.size(); ++i) {
    const BoneData& b = m_data->bones[i];
    m_pose[i] = {b.x, b.y, b.rotation, b.scaleX, b.scaleY};
  }
  // Identity transforms: until LateUpdateMesh runs, every bone reports the origin.
  m_world.assign(m_pose.size(), World{1, 0, 0, 1, 0, 0});
  m_mesh.assign(m_data->vertices.size(), {});
  return true;
}

// Replaces whatever the track was playing and starts at time 0, without blending. The returned
// entry is the track's own slot, so a later call for the same track overwrites it.
TrackEntry* SkeletonAnimation::SetAnimation(int track, std::string_view animation, bool loop) {
  const SkeletonClip* clip = m_data ? m_data->FindAnimation(animation) : nullptr;
  if (track < 0 || track >= kMaxTracks || !clip) {
    Log::Warningf("skeleton animation: cannot play \"{}\" on track {}", animation, track);
    return nullptr;
  }
  m_tracks[size_t(track)] = {clip, loop, 0};
  return &m_tracks[size_t(track)];
}

const TrackEntry* SkeletonAnimation::GetCurrent(int track) const {
  if (track < 0 || track >= kMaxTracks || !m_tracks[size_t(track)].animation) return nullptr;
  return &m_tracks[size_t(track)];
}

void SkeletonAnimation::Update() { UpdateAnimation(float(TimeState::ToSeconds(engine().clock().deltaNs))); }

// Rebuilds the pose from the bones' setup values on each call, then lets the tracks write over it
// in index order. Where two tracks move the same bone, the higher one wins. World transforms and
// the mesh do not change until LateUpdateMesh runs.
void SkeletonAnimation::UpdateAnimation(float delta) {
  if (!m_data || !std::isfinite(delta)) return;
  for (size_t i = 0; i < m_pose.size(); ++i) {
    const BoneData& b = m_data->bones[i];
    m_pose[i] = {b.x, b.y, b.rotation, b.scaleX, b.scaleY};
  }
  for (TrackEntry& t : m_tracks) {
    if (!t.animation) continue;
    t.trackTime += delta * timeScale;
    float dur = t.animation->duration;
    // With a duration of 1 and a track time of 2.5, a looping clip is read at 0.5 and any other is
    // held at 1. The test on dur keeps a zero length away from fmod.
    float time = t.loop && dur > 0 ? std::fmod(t.trackTime, dur) : std::min(t.trackTime, dur);
    for (const BoneTimeline& tl : t.animation->timelines) {
      Pose& p = m_pose[size_t(tl.bone)];
      if (tl.kind == BoneTimeline::Kind::Rotate) {
        Sample(tl, time, 1, &p.rotation);
      } else {
        // Seeded with the current position, so a timeline without keys puts the same values back.
        float xy[2] = {p.x, p.y};
        Sample(tl, time, 2, xy);
        p.x = xy[0], p.y = xy[1];
      }
    }
  }
}

// Turns the pose into world transforms, then moves each vertex by its one bone. Call it after
// UpdateAnimation, or the mesh shows the previous pose.
void SkeletonAnimation::LateUpdateMesh() {
  if (!m_data) return;
  for (size_t i = 0; i < m_pose.size(); ++i) {
    const Pose& p = m_pose[i];
    float r = p.rotation * kDegToRad, c = std::cos(r), s = std::sin(r);
    // Rotation times scale in a, b, c, d, and the bone's offset from its parent in x, y.
    World local{c * p.scaleX, -s * p.scaleY, s * p.scaleX, c * p.scaleY, p.x, p.y};
    int parent = m_data->bones[i].parent;
    if (parent < 0) {
      m_world[i] = local;
      continue;
    }
    const World& q = m_world[size_t(parent)];
    // Parent times local. Under a parent at the origin turned by 90 degrees (a 0, b -1, c 1, d 0),
    // a child offset of (10, 0) ends up at (0, 10).
    m_world[i] = {q.a * local.a + q.b * local.c, q.a * local.b + q.b * local.d, q.c * local.a + q.d * local.c,
                  q.c * local.b + q.d * local.d, q.a * local.x + q.b * local.y + q.x, q.c * local.x + q.d * local.y + q.y};
  }
  const auto& verts = m_data->vertices;
  for (size_t i = 0; i < verts.size(); ++i) {
    const World& w = m_world[size_t(verts[i].bone)];
    Vector2 l = verts[i].local;
    m_mesh[i] = {w.a * l.x + w.b * l.y + w.x, w.c * l.x + w.d * l.y + w.y};
  }
}

// Gives the position from the last LateUpdateMesh, and the default Vector2 for an index out of
// range.
Vector2 SkeletonAnimation::BoneWorldPosition(int bone) const {
  if (bone < 0 || size_t(bone) >= m_world.size()) return {};
  return {m_world[size_t(bone)].x, m_world[size_t(bone)].y};
}

// Keeps one entry per original. The original is only compared by address and is not kept alive
// here. A null replacement is stored too, and GetMaterialOverride then answers just as if there
// were no entry.
void SkeletonAnimation::SetMaterialOverride(const Material* original, std::shared_ptr<Material> replacement) {
  if (!original) return;
  for (auto& [o, r] : m_overrides)
    if (o == original) {
      r = std::move(replacement);
      return;
    }
  m_overrides.emplace_back(original, std::move(replacement));
}

void SkeletonAnimation::RemoveMaterialOverride(const Material* original) {
  std::erase_if(m_overrides, [&](auto& e) { return e.first == original; });
}

std::shared_ptr<Material> SkeletonAnimation::GetMaterialOverride(const Material* original) const {
  for (const auto& [o, r] : m_overrides)
    if (o == original) return r;
  return nullptr;
}

// The static pointer is weak, so it does not keep the shader alive; once the last owner lets go,
// the next call builds and registers a new one.
std::shared_ptr<Shader> SkeletonAnimation::GrayscaleShader() {
  // Registered again if someone took it out of the registry (tests may clear shaders).
  static std::weak_ptr<Shader> made;
  if (auto kept = made.lock()) return kept;
  auto gray = [](const Fragment& f, const Material*) {
    // Without a texture the fragment counts as white, so the grey comes from the vertex colour
    // alone.
    Color t = f.mainTexture ? f.mainTexture->Sample(f.uv0.x, f.uv0.y) : Color{1, 1, 1, 1};
    Color c{t.r * f.color.r, t.g * f.color.g, t.b * f.color.b, t.a * f.color.a};
    // Rec. 601 weights, the usual luminance for a grayscale look on sRGB art.
    float y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    // The weights add up to 1, so white stays white, while pure red becomes a grey of 0.299. Alpha
    // passes through, which keeps transparent edges as they were.
    return Color{y, y, y, c.a};
  };
  auto shader = std::make_shared<Shader>(std::string(kGrayscaleShaderName), std::vector<ShaderPass>{{"Grayscale", nullptr, gray}});
  Shader::Register(shader);
  made = shader;
  return shader;
}

}  // namespace engine
