// Where the content classes find the content system: the host sets it at start (and clears
// it before the content system goes away); tests set their own. Main thread only.
#pragma once

namespace catalog {
class ContentSystem;
}

class ContentAccess {
 public:
  static void Set(catalog::ContentSystem* system) { s_system = system; }
  // Null when no content system is installed: every loader then answers with nothing.
  static catalog::ContentSystem* Get() { return s_system; }

 private:
  inline static catalog::ContentSystem* s_system = nullptr;
};
