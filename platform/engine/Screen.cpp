/*
 * Reads and writes the ScreenInfo record held by the current engine, so the code here keeps no
 * state of its own. The getters and setters reach that record through Info(), which throws when no
 * engine runs. A change of size resets the safe area to the whole screen, so a caller who wants a
 * smaller one must set it after the resolution and orientation. A device profile is checked on a
 * copy, which replaces the record only once the last check has passed.
 */
#include "platform/engine/Screen.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Files.h"
#include "platform/engine/JsonParse.h"

namespace engine {

namespace {

// Hands out a reference to the engine's own record, so assigning through it changes the screen at
// once.
ScreenInfo& Info() {
  Engine* e = Engine::Current();
  if (e == nullptr) throw std::runtime_error("no engine is running");
  return e->screen();
}

// AutoRotation is neither landscape nor portrait, so choosing it leaves the width and height as
// they are.
bool IsLandscape(ScreenOrientation o) { return o == ScreenOrientation::LandscapeLeft || o == ScreenOrientation::LandscapeRight; }
bool IsPortrait(ScreenOrientation o) { return o == ScreenOrientation::Portrait || o == ScreenOrientation::PortraitUpsideDown; }
bool ValidSize(double v) { return std::isfinite(v) && v >= 1 && v <= 16384 && v == std::floor(v); }

// Moves edges, not sizes: x = -50 with width 200 on a 1080 wide screen gives edges 0 and 150, so
// width 150. Using x0 as the lower bound of the far edge keeps the result from having a negative
// width.
Rect Clamp(Rect area, Vector2 size) {
  float x0 = std::clamp(area.x, 0.f, size.x), y0 = std::clamp(area.y, 0.f, size.y);
  float x1 = std::clamp(area.x + area.width, x0, size.x), y1 = std::clamp(area.y + area.height, y0, size.y);
  return {x0, y0, x1 - x0, y1 - y0};
}

constexpr size_t kMaxProfileBytes = 64 * 1024;

}  // namespace

// ApplyDeviceProfile compares a profile's orientation with these exact strings, case included, so
// changing one changes which profiles load.
std::string_view OrientationName(ScreenOrientation o) {
  switch (o) {
    case ScreenOrientation::Portrait: return "Portrait";
    case ScreenOrientation::PortraitUpsideDown: return "PortraitUpsideDown";
    case ScreenOrientation::LandscapeLeft: return "LandscapeLeft";
    case ScreenOrientation::LandscapeRight: return "LandscapeRight";
    case ScreenOrientation::AutoRotation: return "AutoRotation";
  }
  return "Portrait";
}

int Screen::width() { return static_cast<int>(Info().size.x); }
int Screen::height() { return static_cast<int>(Info().size.y); }
float Screen::dpi() { return Info().dpi; }
Rect Screen::safeArea() { return Info().safeArea; }
ScreenOrientation Screen::orientation() { return Info().orientation; }

// The comparisons are strict, so a square screen never swaps. When no swap is needed, as from
// Portrait to PortraitUpsideDown, the current safe area stays.
void Screen::SetOrientation(ScreenOrientation o) {
  ScreenInfo& s = Info();
  bool swap = (IsLandscape(o) && s.size.y > s.size.x) || (IsPortrait(o) && s.size.x > s.size.y);
  if (swap) {
    s.size = {s.size.y, s.size.x};
    s.safeArea = {0, 0, s.size.x, s.size.y};
  }
  s.orientation = o;
}

bool Screen::SetResolution(int w, int h) {
  if (!ValidSize(w) || !ValidSize(h)) return false;
  ScreenInfo& s = Info();
  s.size = {static_cast<float>(w), static_cast<float>(h)};
  s.safeArea = {0, 0, s.size.x, s.size.y};
  return true;
}

bool Screen::SetDpi(float dpi) {
  if (!std::isfinite(dpi) || dpi <= 0 || dpi > 10000) return false;
  Info().dpi = dpi;
  return true;
}

// Non-finite values are refused first because a NaN compares false with both bounds and would come
// through the clamping unchanged.
bool Screen::SetSafeArea(Rect area) {
  if (!std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) || !std::isfinite(area.height))
    return false;
  ScreenInfo& s = Info();
  s.safeArea = Clamp(area, s.size);
  return true;
}

bool Screen::ApplyDeviceProfile(std::string_view json, std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (json.size() > kMaxProfileBytes) return fail(fmt::format("device profile larger than {} bytes", kMaxProfileBytes));
  rapidjson::Document doc;
  std::string why;
  if (!ParseJson(json, doc, "device profile", &why)) return fail(why);
  if (!doc.IsObject()) return fail("device profile: expected a JSON object");
  ScreenInfo next = Info();
  // An absent key counts as success and leaves out alone, so the value the caller put there
  // stands; only a key that is present but not a finite number fails.
  auto number = [&](const rapidjson::Value& obj, const char* key, double& out) -> bool {
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) return true;
    if (!it->value.IsNumber() || !std::isfinite(it->value.GetDouble())) return false;
    out = it->value.GetDouble();
    return true;
  };
  double w = next.size.x, h = next.size.y, dpi = next.dpi;
  if (!number(doc, "width", w) || !number(doc, "height", h) || !ValidSize(w) || !ValidSize(h))
    return fail("device profile: width and height must be whole numbers of pixels, 1 to 16384");
  if (!number(doc, "dpi", dpi) || dpi <= 0 || dpi > 10000) return fail("device profile: dpi must be a number above 0");
  // Only a real change of size drops the current safe area; a profile that repeats the present
  // size keeps it.
  bool resized = w != next.size.x || h != next.size.y;
  next.size = {static_cast<float>(w), static_cast<float>(h)};
  next.dpi = static_cast<float>(dpi);
  if (resized) next.safeArea = {0, 0, next.size.x, next.size.y};
  if (auto it = doc.FindMember("orientation"); it != doc.MemberEnd()) {
    if (!it->value.IsString()) return fail("device profile: orientation must be a name");
    std::string_view name(it->value.GetString(), it->value.GetStringLength());
    bool found = false;
    // The bounds mirror the enumerator values 1 to 5 and must grow with the enum.
    for (int i = 1; i <= 5; ++i)
      if (OrientationName(static_cast<ScreenOrientation>(i)) == name) {
        next.orientation = static_cast<ScreenOrientation>(i);
        found = true;
      }
    if (!found) return fail(fmt::format("device profile: unknown orientation '{}'", name));
  }
  if (auto it = doc.FindMember("safeArea"); it != doc.MemberEnd()) {
    if (!it->value.IsObject()) return fail("device profile: safeArea must be an object");
    // Missing members default to the whole new screen, not to the former safe area. On 1080x2400,
    // {"y":80} starts as height 2400 and is clamped to 2320. This step needs next.size to be
    // final.
    double x = 0, y = 0, sw = next.size.x, sh = next.size.y;
    if (!number(it->value, "x", x) || !number(it->value, "y", y) || !number(it->value, "width", sw) ||
        !number(it->value, "height", sh))
      return fail("device profile: safeArea needs finite numbers");
    next.safeArea = Clamp({static_cast<float>(x), static_cast<float>(y), static_cast<float>(sw), static_cast<float>(sh)},
                          next.size);
  }
  Info() = next;
  return true;
}

// Only read errors get the path put in front; errors in the content are passed on as
// ApplyDeviceProfile words them.
bool Screen::LoadDeviceProfile(const std::filesystem::path& file, std::string* error) {
  std::string why;
  auto text = ReadFileText(file, &why);
  if (!text) {
    if (error) *error = fmt::format("device profile {}: {}", file.string(), why);
    return false;
  }
  return ApplyDeviceProfile(*text, error);
}

}  // namespace engine
