// A skeleton-animation runtime: skeleton data (bones in a hierarchy, skinned vertices, animations
// of rotation and translation keys), a pose that animations are applied to on tracks, and the
// component that advances it every frame and skins the mesh after the frame. The work is real:
// key lookups and blending in Update, world transforms and skinning in LateUpdate, so measuring
// an animation measures something. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace engine {

class Material;
class Shader;

struct BoneData {
  std::string name;
  int parent = -1;  // an earlier bone, or -1 for the root
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct BoneTimeline {
  enum class Kind { Rotate, Translate };
  int bone = 0;
  Kind kind = Kind::Rotate;
  std::vector<float> times;   // ascending
  std::vector<float> values;  // one per key (degrees) or two (x, y)
};

struct SkeletonClip {
  std::string name;
  float duration = 0;
  std::vector<BoneTimeline> timelines;
};

struct SkinnedVertex {
  int bone = 0;
  Vector2 local;  // in the bone's frame
};

class SkeletonData {
 public:
  std::string name;
  std::vector<BoneData> bones;
  std::vector<SkeletonClip> animations;
  std::vector<SkinnedVertex> vertices;

  const SkeletonClip* FindAnimation(std::string_view name) const;
  // Whether parents come before children and timelines name existing bones with whole keys.
  bool Validate(std::string* why) const;
  // A rig for tests and measurements: a chain of bones, vertices per bone, and animations
  // with keys on every bone. Counts are clamped to sane bounds.
  static std::shared_ptr<SkeletonData> MakeRig(int boneCount, int verticesPerBone, std::vector<std::string> animationNames,
                                               int keysPerTimeline = 8);
};

struct TrackEntry {
  const SkeletonClip* animation = nullptr;
  bool loop = false;
  float trackTime = 0;
};

class SkeletonAnimation : public Cloneable<SkeletonAnimation> {
 public:
  // Tracks applied in order, later ones over earlier ones.
  static constexpr int kMaxTracks = 8;
  float timeScale = 1;

  // Replaces the pose and tracks; invalid data is refused (logged, false).
  bool SetSkeletonData(std::shared_ptr<SkeletonData> data);
  const std::shared_ptr<SkeletonData>& skeletonData() const { return m_data; }
  // Null (warned) for an unknown animation or a track out of range.
  TrackEntry* SetAnimation(int track, std::string_view animation, bool loop);
  void ClearTracks() { m_tracks.assign(kMaxTracks, {}); }
  const TrackEntry* GetCurrent(int track) const;

  // One animation step: track times advance and every timeline is applied to the pose.
  void UpdateAnimation(float deltaSeconds);
  // World transforms of all bones, then the skinned mesh.
  void LateUpdateMesh();
  const std::vector<Vector2>& meshVertices() const { return m_mesh; }
  // A bone's world position after the last LateUpdateMesh.
  Vector2 BoneWorldPosition(int bone) const;

  // Material overrides by the shared material they replace (what a grayscale look uses).
  void SetMaterialOverride(const Material* original, std::shared_ptr<Material> replacement);
  void RemoveMaterialOverride(const Material* original);
  size_t materialOverrideCount() const { return m_overrides.size(); }
  // The replacement registered for original; null when there is none.
  std::shared_ptr<Material> GetMaterialOverride(const Material* original) const;

  // The runtime's grayscale look ("Skeleton/Grayscale": the texture times the vertex colour, as
  // luminance, alpha kept), registered with the shaders on first use.
  static constexpr std::string_view kGrayscaleShaderName = "Skeleton/Grayscale";
  static std::shared_ptr<Shader> GrayscaleShader();

  std::string TypeName() const override { return "SkeletonAnimation"; }

 protected:
  void Update() override;
  void LateUpdate() override { LateUpdateMesh(); }

 private:
  struct Pose {
    float x, y, rotation, scaleX, scaleY;
  };
  struct World {
    float a, b, c, d, x, y;  // 2x2 matrix and translation
  };
  std::shared_ptr<SkeletonData> m_data;
  std::vector<TrackEntry> m_tracks = std::vector<TrackEntry>(kMaxTracks);
  std::vector<Pose> m_pose;
  std::vector<World> m_world;
  std::vector<Vector2> m_mesh;
  std::vector<std::pair<const Material*, std::shared_ptr<Material>>> m_overrides;
};

}  // namespace engine
