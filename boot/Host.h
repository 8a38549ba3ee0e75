// The host: assembles the runtime in one place (settings, writable directory, engine and loop,
// signal handling, input replay, the ordered subsystem modules with their script registry) and
// runs content on it. `gorse run` and `gorse exec` are two ways of starting content on a Host.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/HostModules.h"
#include "boot/JsonLog.h"
#include "boot/core/HostModule.h"
#include "platform/engine/Engine.h"
#include "platform/engine/InputScript.h"
#include "platform/engine/Loop.h"

namespace boot {

struct HostConfig {
  std::string name = "gorse";    // prefix of the host's log lines ("gorse run")
  double fixedStepSeconds = 0;   // > 0: every frame lasts this long (reproducible runs)
  int targetFrameRate = 60;      // real-time pacing; <= 0 as fast as possible
  std::string settingsFile;      // JSON settings overrides (empty: none)
  std::string inputFile;         // scripted input, delivered by frame (empty: none)
  std::string writableDir;       // the writable directory (empty: the engine's default)
  double quitAfterSeconds = 0;   // > 0: the run ends in order once this much (unscaled) time passed
  std::string logJsonFile;       // also log as JSON lines to this file (empty: none)
  // SIGINT/SIGTERM end the run in order. The handlers are process-wide: one signal-watching
  // host at a time (tests that run several hosts in one process turn it off).
  bool handleSignals = true;
};

class Host final : public HostContext {
 public:
  explicit Host(std::vector<HostModule> modules = StandardModules());
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens the JSON log (when asked), loads the settings file, then the input file, then prepares
  // the writable directory (created if needed, must be writable). False with the reason;
  // nothing of the host runs yet.
  bool Configure(const HostConfig& config, std::string* error);
  // Creates the engine and its loop, starts watching SIGINT/SIGTERM, runs the modules' start
  // steps. Content starts after this, in engine().
  bool Start(std::string* error);

  engine::Engine& engine() override { return *m_engine; }
  engine::Loop& loop() override { return *m_loop; }
  const script::Registry& exports() const override { return *m_exports; }
  const std::vector<HostModule>& modules() const { return m_modules; }
  const HostConfig& config() const { return m_config; }

  // Runs frames until the content quits, maxFrames ran (< 0: no limit) or a signal arrives;
  // each frame ends with the modules' drains, the next frame's scripted input, the signal
  // check, then the frame hook. Returns the frames run. A signal that came earlier (while
  // content started) runs no frame.
  int64_t Run(int64_t maxFrames);
  void SetFrameHook(std::function<void()> hook) { m_frameHook = std::move(hook); }

  // The ordered shutdown, once: the engine's (quit callbacks, prefs saved, every object torn
  // down, LuaDestroy), then the modules' steps in reverse order, then the JSON log is closed.
  // False when a step failed or log lines were lost (shutdownErrors() says which; each is also
  // logged).
  bool Shutdown();
  const std::vector<std::string>& shutdownErrors() const { return m_shutdownErrors; }

  // SIGINT or SIGTERM when one asked the run to stop, else 0.
  int stopSignal() const;
  // The process status of a run whose content ended with `status`: 128 + the signal when one
  // stopped it (130 SIGINT, 143 SIGTERM); else at least 1 when a shutdown step failed.
  int FinalStatus(int status) const;

 private:
  void EndOfFrame();
  void DeliverInput(int64_t frame);
  void WatchSignals();
  void UnwatchSignals();

  std::vector<HostModule> m_modules;
  std::unique_ptr<script::Registry> m_exports;  // before the engine: environments point into it
  HostConfig m_config;
  std::vector<engine::ScriptedInputEvent> m_input;
  size_t m_nextInput = 0;
  int64_t m_quitFrame = -1;
  std::optional<engine::Engine> m_engine;
  std::optional<engine::Loop> m_loop;
  std::function<void()> m_frameHook;
  bool m_started = false;
  bool m_shutDown = false;
  bool m_watchingSignals = false;
  bool m_stopLogged = false;
  std::vector<std::string> m_shutdownErrors;
  int64_t m_quitAtNs = 0;  // unscaled engine time that ends the run (0: none)
  bool m_quitAtLogged = false;
  JsonLog m_jsonLog;
};

}  // namespace boot
