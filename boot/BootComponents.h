// The component types that scenes and prefabs of packed content name for the boot chain
// (PreInit, ApplicationManager, InitializeManager, InitView, LoadingBackground, LuaManager,
// ExceptionMonitor, ForceRestartWindow, DebugInfo, MEInitialize) and the few UI widgets those
// screens use, registered with the content system's prefab builder. Main thread only.
// Instantiate leaves the boot chain's own components out of copies (with the warning): each
// drives or shows one step of the one start-up; the force-restart window, a template, copies.
#pragma once

namespace boot {

class Host;

// Registers the factories; those of another owner already registered under a name are kept.
// LuaManagers made from scenes get the host's script registry and report every Lua error to
// the crash watch, so host must outlive the scenes it runs.
void RegisterBootComponents(Host& host);

}  // namespace boot
