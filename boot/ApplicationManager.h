// The application as a whole: restart into the start-up scene (objects that survive scene
// changes stay), exit, and the first-open time kept in the player preferences. A
// SingletonInSceneDontDestroy component placed in the first scene. Main thread only.
#pragma once

#include <string>

#include "boot/core/Singleton.h"
#include "content/AssetReference.h"

class ApplicationManager : public SingletonInSceneDontDestroy<ApplicationManager> {
 public:
  static constexpr std::string_view kSingletonName = "ApplicationManager";
  // Key of the first-open time (whole seconds since 1970, 0 = none) in the player preferences.
  inline static std::string FirstOpenTimeKey = "FirstOpenTime";

  AssetReference _initScene;  // the start-up scene

  // Clears every tween, then loads _initScene as the only scene.
  void Restart();
  void Exit();
  // What the first frame does (scripts may call it as Start): record the first-open time once.
  void RecordFirstOpen();
  std::string TypeName() const override { return "ApplicationManager"; }

 protected:
  // The first frame: records the first-open time once per installation.
  void Start() override;
};
