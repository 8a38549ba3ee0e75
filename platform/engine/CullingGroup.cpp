// View volumes from cameras and the per-frame evaluation of culling groups.
#include "platform/engine/CullingGroup.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Camera.h"
#include "platform/engine/Log.h"
#include "platform/engine/Transform.h"

namespace engine {
namespace {

// Live groups in creation order. Entries are nulled when a group goes, and compacted when no
// evaluation is running, so a handler that disposes or deletes a group is safe.
struct Live {
  std::vector<CullingGroup*> groups;
  int walking = 0;
  bool holes = false;
};
Live& L() {
  static Live l;
  return l;
}

Vector3 Normalized(Vector3 v) {
  float m = v.Magnitude();
  return m > 0 ? v * (1 / m) : v;
}

}  // namespace

ViewVolume ViewVolume::FromCamera(const Camera& camera) {
  const Transform* t = camera.transform();
  Vector3 pos = t ? t->position() : Vector3{};
  Quaternion rot = t ? t->rotation() : Quaternion{};
  Vector3 right = rot * Vector3{1, 0, 0}, up = rot * Vector3{0, 1, 0}, fwd = rot * Vector3{0, 0, 1};
  float nearZ = camera.nearClipPlane, farZ = std::max(camera.farClipPlane, camera.nearClipPlane);
  ViewVolume v;
  auto set = [&](int i, Vector3 n, float d) {
    v.normal[size_t(i)] = n;
    v.d[size_t(i)] = d;
  };
  set(0, fwd, -(Vector3::Dot(fwd, pos) + nearZ));
  set(1, -fwd, Vector3::Dot(fwd, pos) + farZ);
  float aspect = camera.aspect();
  if (camera.orthographic) {
    float halfH = std::fabs(camera.orthographicSize), halfW = halfH * aspect;
    set(2, right, -Vector3::Dot(right, pos) + halfW);
    set(3, -right, Vector3::Dot(right, pos) + halfW);
    set(4, up, -Vector3::Dot(up, pos) + halfH);
    set(5, -up, Vector3::Dot(up, pos) + halfH);
  } else {
    float fov = std::clamp(camera.fieldOfView, 0.01f, 179.f);
    float halfV = std::tan(fov * 0.5f * 0.017453292519943295f), halfH = halfV * aspect;
    // Side planes pass through the camera; local inward normals such as (1, 0, halfH) for the
    // left plane x = -halfH * z.
    Vector3 n[4] = {Normalized(right + fwd * halfH), Normalized(-right + fwd * halfH), Normalized(up + fwd * halfV),
                    Normalized(-up + fwd * halfV)};
    for (int i = 0; i < 4; ++i) set(2 + i, n[i], -Vector3::Dot(n[i], pos));
  }
  return v;
}

CullingGroup::CullingGroup() { L().groups.push_back(this); }

CullingGroup::~CullingGroup() {
  *m_alive = false;
  auto& g = L().groups;
  auto it = std::find(g.begin(), g.end(), this);
  if (it == g.end()) return;
  if (L().walking) {
    *it = nullptr;
    L().holes = true;
  } else {
    g.erase(it);
  }
}

void CullingGroup::SetTargetCamera(Camera* camera) { m_camera = camera; }
Camera* CullingGroup::targetCamera() const { return m_camera.get(); }

void CullingGroup::SetBoundingSpheres(std::shared_ptr<std::vector<BoundingSphere>> spheres) {
  if (m_disposed) return;
  m_spheres = std::move(spheres);
  SetBoundingSphereCount(m_spheres ? int(std::min<size_t>(m_spheres->size(), size_t(kMaxSpheres) + 1)) : 0);
}

void CullingGroup::SetBoundingSphereCount(int count) {
  if (m_disposed) return;
  int available = m_spheres ? int(std::min<size_t>(m_spheres->size(), size_t(INT32_MAX))) : 0;
  int wanted = std::clamp(count, 0, available);
  if (wanted > kMaxSpheres) {
    Log::Warningf("culling group: {} spheres asked for, {} are tested", wanted, kMaxSpheres);
    wanted = kMaxSpheres;
  }
  m_count = wanted;
  m_visible.assign(size_t(m_count), 0);
  m_band.assign(size_t(m_count), 0);
}

bool CullingGroup::IsVisible(int index) const { return index >= 0 && index < m_count && m_visible[size_t(index)]; }
int CullingGroup::GetDistance(int index) const { return index >= 0 && index < m_count ? m_band[size_t(index)] : 0; }

void CullingGroup::Dispose() {
  m_disposed = true;
  onStateChanged = nullptr;
  m_spheres.reset();
  m_count = 0;
  if (!m_evaluating) {
    std::vector<uint8_t>().swap(m_visible);
    std::vector<uint8_t>().swap(m_band);
  }
}

void CullingGroup::Evaluate() {
  Camera* camera = m_camera.get();
  if (m_disposed || !camera || !m_spheres) return;
  // The caller may have shrunk the array since the count was set.
  int count = std::min(m_count, int(std::min<size_t>(m_spheres->size(), size_t(kMaxSpheres))));
  ViewVolume volume = ViewVolume::FromCamera(*camera);
  auto spheres = m_spheres;  // a handler may replace the array while we walk this one
  auto alive = m_alive;
  const BoundingSphere* s = spheres->data();
  m_evaluating = true;
  for (int i = 0; i < count && !m_disposed; ++i) {
    bool visible = volume.Intersects(s[i].position, s[i].radius);
    uint8_t band = 0;
    if (!m_distances.empty()) {
      float dist = (s[i].position - m_reference).Magnitude() - s[i].radius;
      band = uint8_t(std::min<size_t>(size_t(std::upper_bound(m_distances.begin(), m_distances.end(), dist) - m_distances.begin()), 255));
    }
    size_t k = size_t(i);
    if (k >= m_visible.size()) break;  // the count changed inside a handler
    if (uint8_t(visible) == m_visible[k] && band == m_band[k]) continue;
    CullingGroupEvent e{i, visible, m_visible[k] != 0, band, m_band[k]};
    m_visible[k] = visible;
    m_band[k] = band;
    if (onStateChanged) {
      auto handler = onStateChanged;  // the handler may clear or replace itself
      handler(e);
      if (!*alive) return;  // deleted by its handler: touch nothing of it
    }
  }
  m_evaluating = false;
}

void CullingGroup::EvaluateAll() {
  Live& l = L();
  ++l.walking;
  for (size_t i = 0; i < l.groups.size(); ++i)
    if (CullingGroup* g = l.groups[i]) g->Evaluate();
  if (--l.walking == 0 && l.holes) {
    std::erase(l.groups, nullptr);
    l.holes = false;
  }
}

size_t CullingGroup::liveCount() { return size_t(std::count_if(L().groups.begin(), L().groups.end(), [](auto* g) { return g; })); }

}  // namespace engine
