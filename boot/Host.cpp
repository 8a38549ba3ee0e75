/*
 * Carries one run from its configuration to its exit status: Configure, Start, Run, Shutdown, then
 * FinalStatus. Run hooks EndOfFrame into the loop, and there the modules drain, the next frame's
 * scripted input goes in and the reasons to stop are checked. A scripted quit, the time limit and
 * a signal all end in the loop's RequestQuit, so the frame in progress completes. The signal
 * handler shares nothing but g_signal with the rest of the code.
 */
#include "boot/Host.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "boot/core/Settings.h"
#include "platform/engine/Application.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"

namespace boot {
namespace {

namespace fs = std::filesystem;

// The handler only stores the number; the loop polls it at the end of every frame, where the
// ordered shutdown can run on the main thread. SA_RESETHAND: a second signal during a slow
// shutdown ends the process the default way.
std::atomic<int> g_signal{0};
// The dispositions found by WatchSignals, kept for UnwatchSignals to put back. They exist once per
// process, so a second watching host would overwrite them with the first one's handler.
struct sigaction g_oldInt {}, g_oldTerm{};
extern "C" void OnStopSignal(int signo) { g_signal.store(signo, std::memory_order_relaxed); }

// Returns an empty string on success, else the reason. The engine's path changes only after all
// checks have passed.
std::string UseWritableDirectory(const std::string& dir) {
  std::error_code ec;
  fs::path writable(dir);
  fs::create_directories(writable, ec);
  // After a failed create the || skips is_directory, which would overwrite the reason held in ec.
  if (ec || !fs::is_directory(writable, ec))
    return fmt::format("writable directory {} cannot be created: {}", writable.string(),
                       ec ? ec.message() : "not a directory");
  // Creating files in a directory needs search permission as well as write permission.
  if (::access(writable.c_str(), W_OK | X_OK) != 0)
    return fmt::format("writable directory {} is not writable: {}", writable.string(), std::strerror(errno));
  engine::Application::SetPersistentDataPath(fs::absolute(writable, ec));
  return {};
}

}  // namespace

Host::Host(std::vector<HostModule> modules) : m_modules(std::move(modules)), m_exports(new script::Registry()) {
  for (const HostModule& module : m_modules)
    if (module.exports) module.exports(*m_exports);
}

// A host whose Start failed halfway is shut down here too, because m_started is set before the
// modules start.
Host::~Host() {
  if (m_started) Shutdown();
  UnwatchSignals();
}

// Stops at the first step that fails; what earlier steps did, such as opening the log, stays in
// effect.
bool Host::Configure(const HostConfig& config, std::string* error) {
  m_config = config;
  if (!config.logJsonFile.empty() && !m_jsonLog.isOpen() && !m_jsonLog.Open(config.logJsonFile, error)) return false;
  m_quitAtNs = config.quitAfterSeconds > 0 ? engine::TimeState::FromSeconds(config.quitAfterSeconds) : 0;
  if (!config.settingsFile.empty() && !Settings::Instance().LoadFile(config.settingsFile, error)) return false;
  if (!config.inputFile.empty()) {
    std::string why;
    auto text = engine::ReadFileText(config.inputFile, &why);
    if (!text) {
      *error = fmt::format("input file: {}", why);
      return false;
    }
    if (!engine::ParseInputScript(*text, m_input, &why)) {
      *error = fmt::format("input file {}: {}", config.inputFile, why);
      return false;
    }
  }
  if (!config.writableDir.empty()) {
    if (std::string why = UseWritableDirectory(config.writableDir); !why.empty()) {
      *error = why;
      return false;
    }
  }
  return true;
}

bool Host::Start(std::string* error) {
  m_engine.emplace();
  m_loop.emplace(*m_engine, engine::LoopOptions{.fixedStepSeconds = m_config.fixedStepSeconds,
                                                 .targetFrameRate = m_config.targetFrameRate});
  // Set before any module starts, so Shutdown also does its work after a failed start.
  m_started = true;
  // Watching begins before the modules start, so a signal during a slow start is remembered and
  // Run then returns 0.
  if (m_config.handleSignals) WatchSignals();
  for (HostModule& module : m_modules) {
    if (!module.start) continue;
    std::string why;
    // A failure leaves the later modules unstarted, yet Shutdown still calls their shutdown steps.
    // Such a step must cope with its start never having run.
    if (!module.start(*this, &why)) {
      *error = fmt::format("{}: {}", module.name, why);
      return false;
    }
  }
  return true;
}

void Host::WatchSignals() {
  // Clears a number left by an earlier host. This comes before the handlers are installed, as
  // clearing afterwards could wipe out a real signal.
  g_signal.store(0);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_oldInt);
  sigaction(SIGTERM, &action, &g_oldTerm);
  m_watchingSignals = true;
}

void Host::UnwatchSignals() {
  if (!m_watchingSignals) return;
  sigaction(SIGINT, &g_oldInt, nullptr);
  sigaction(SIGTERM, &g_oldTerm, nullptr);
  m_watchingSignals = false;
}

// Gated by m_started because g_signal may hold an earlier host's number until Start resets it. The
// number outlives UnwatchSignals, so FinalStatus can read it after Shutdown.
int Host::stopSignal() const { return m_started && m_config.handleSignals ? g_signal.load() : 0; }

// Sends the events due up to this frame; m_nextInput only moves forward, so none is sent twice.
// The events must be in frame order, since the loop stops at the first later one. With events at
// frames 1 and 3, Run's first call sends one and the end of frame 2 sends the other.
void Host::DeliverInput(int64_t frame) {
  engine::EventSystem& ui = m_engine->events();
  for (; m_nextInput < m_input.size() && m_input[m_nextInput].frame <= frame; ++m_nextInput) {
    const engine::ScriptedInputEvent& e = m_input[m_nextInput];
    if (e.type == "down") ui.InjectPointerDown(e.pointer, e.position);
    else if (e.type == "move") ui.InjectPointerMove(e.pointer, e.position);
    else if (e.type == "up") ui.InjectPointerUp(e.pointer, e.position);
    else if (e.type == "tap") ui.InjectTap(e.pointer, e.position);
    else if (e.type == "scroll") ui.InjectScroll(e.pointer, e.position, e.delta);
    else if (e.type == "leave") ui.InjectPointerLeave(e.pointer);
    else if (e.type == "pause") m_loop->InjectPause(true);
    else if (e.type == "resume") m_loop->InjectPause(false);
    else if (e.type == "focus") m_loop->InjectFocus(true);
    else if (e.type == "unfocus") m_loop->InjectFocus(false);
    else if (e.type == "key") m_engine->input().InjectKeyPress(e.text);
    else if (e.type == "text") m_engine->input().InjectText(e.text);
    // A quit makes its frame the last one: it is asked for at that frame's end.
    else if (e.type == "quit" && (m_quitFrame < 0 || e.frame < m_quitFrame)) m_quitFrame = e.frame;
  }
}

void Host::EndOfFrame() {
  for (HostModule& module : m_modules)
    if (module.drain) module.drain(*this);
  int64_t frame = m_engine->clock().frameCount;
  // Checked before DeliverInput: a quit scripted for frame 5 is read at the end of frame 4 and
  // acts here at the end of frame 5.
  if (m_quitFrame >= 0 && frame >= m_quitFrame) m_loop->RequestQuit();
  if (m_quitAtNs > 0 && m_engine->clock().unscaledTimeNs >= m_quitAtNs && !m_quitAtLogged) {
    m_quitAtLogged = true;
    engine::Log::Infof("{}: {} s have passed, ending the run", m_config.name, m_config.quitAfterSeconds);
    m_loop->RequestQuit();
  }
  DeliverInput(frame + 1);
  // The number stays set, so the quit is requested again at each frame end while the warning is
  // logged once.
  if (stopSignal() != 0) {
    if (!m_stopLogged) engine::Log::Warningf("{}: stop requested by signal", m_config.name);
    m_stopLogged = true;
    m_loop->RequestQuit();
  }
  if (m_frameHook) m_frameHook();
}

int64_t Host::Run(int64_t maxFrames) {
  if (stopSignal() != 0) {
    if (!m_stopLogged) engine::Log::Warningf("{}: stop requested by signal", m_config.name);
    m_stopLogged = true;
    return 0;
  }
  // The first frame has no earlier frame end to deliver its input.
  DeliverInput(1);
  m_loop->SetEndOfFrameHook([this] { EndOfFrame(); });
  int64_t ran = m_loop->Run(maxFrames);
  m_loop->SetEndOfFrameHook({});
  return ran;
}

bool Host::Shutdown() {
  // A repeated call does no work and reports the first call's result.
  if (!m_started || m_shutDown) return m_shutdownErrors.empty();
  m_shutDown = true;
  m_loop->SetEndOfFrameHook({});
  m_loop->Shutdown();
  for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) {
    if (!it->shutdown) continue;
    std::string why;
    // A failed step is recorded and the loop goes on, so the remaining modules still get their
    // shutdown.
    if (!it->shutdown(*this, &why)) {
      std::string text = fmt::format("{}: {}: {}", m_config.name, it->name, why);
      engine::Log::HostError(text);
      m_shutdownErrors.push_back(std::move(text));
    }
  }
  // Until here a first signal during the module steps is only recorded, and the shutdown
  // completes.
  UnwatchSignals();
  // Closed last, so that lines logged by the shutdown steps can still reach the file.
  if (std::string why; !m_jsonLog.Close(&why)) {
    std::string text = fmt::format("{}: {}", m_config.name, why);
    engine::Log::HostError(text);
    m_shutdownErrors.push_back(std::move(text));
  }
  return m_shutdownErrors.empty();
}

// A signal outranks everything: SIGINT (2) gives 130. A failed shutdown turns 0 into 1 but leaves
// another status, say 3, as it is.
int Host::FinalStatus(int status) const {
  if (int signo = stopSignal(); signo != 0) return 128 + signo;
  if (!m_shutdownErrors.empty() && status == 0) return 1;
  return status;
}

}  // namespace boot
