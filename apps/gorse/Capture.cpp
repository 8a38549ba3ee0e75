/*
 * Produces a PNG of one chosen frame and a trace of a hosted run, and reduces both to one pass or
 * fail result. Parse checks the flags and starts the recorder, Attach hooks the host's loop, and
 * the hook sets m_taken on the frame whose count equals m_atFrame. RunEnded and Finish read that
 * flag afterwards. They share m_shotLogged, so a failure already in the log comes back from Finish
 * as false with an empty message.
 */
#include "apps/gorse/Capture.h"

#include <charconv>

#include <fmt/format.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/engine/Trace.h"

namespace gorse::cli {

Capture::Capture() = default;
Capture::~Capture() {
  if (!m_trace.empty()) engine::Trace::Stop();  // a run that returned early leaves no recorder on
}

bool Capture::Parse(const HostOptions& options, int64_t frames, std::string* error) {
  if (!options.atFrame.empty() && options.screenshot.empty()) {
    *error = "--at-frame needs --screenshot FILE.png";
    return false;
  }
  if (!options.screenshot.empty()) {
    if (options.atFrame.empty()) {
      *error = "--screenshot needs --at-frame N (the frame to draw)";
      return false;
    }
    const char* first = options.atFrame.data();
    const char* last = first + options.atFrame.size();
    auto [ptr, ec] = std::from_chars(first, last, m_atFrame);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only the
    // ptr test refuses it.
    if (ec != std::errc() || ptr != last || m_atFrame < 1) {
      *error = fmt::format("--at-frame needs a frame number, 1 or more (got '{}')", options.atFrame);
      return false;
    }
    // A negative count means the run has no frame limit, so there is no end to compare with.
    if (frames >= 0 && m_atFrame > frames) {
      *error = fmt::format("--at-frame {} is past the end of the run (--frames {})", m_atFrame, frames);
      return false;
    }
    m_screenshot = options.screenshot;
  }
  m_trace = options.trace;
  if (!m_trace.empty()) engine::Trace::Start();
  return true;
}

void Capture::Attach(boot::Host& host) {
  if (m_screenshot.empty()) return;
  m_renderer = std::make_unique<engine::ScreenRenderer>();
  host.loop().SetRenderHook([this, &host] {
    if (m_taken || host.engine().clock().frameCount != m_atFrame) return;
    // Set before the save, so it means attempted rather than succeeded: a failed save is not
    // retried, and m_shotError carries the outcome to Finish.
    m_taken = true;
    engine::TraceSpan span("Screenshot", "frame", m_screenshot);
    if (m_renderer->SaveScreenshot(host.engine(), m_screenshot, &m_shotError)) {
      engine::Log::Infof("screenshot of frame {} written to {}", m_atFrame, m_screenshot);
    } else {
      engine::Log::Errorf("--screenshot {}: {}", m_screenshot, m_shotError);
      m_shotLogged = true;
    }
  });
}

void Capture::RunEnded(int64_t framesRun) {
  if (m_screenshot.empty() || m_taken || m_shotLogged) return;
  engine::Log::Errorf("--screenshot {}: the run ended after {} frames, before frame {}; nothing written", m_screenshot,
                      framesRun, m_atFrame);
  m_shotLogged = true;
}

bool Capture::Finish(int64_t framesRun, std::string* error) {
  std::string traceError, tracePath = m_trace;
  // The trace is written before the screenshot is judged, so a missing screenshot does not cost
  // the user the trace.
  bool traced = m_trace.empty() || engine::Trace::StopAndWrite(m_trace, &traceError);
  // An empty name tells the destructor that the recorder has already been stopped.
  m_trace.clear();
  if (!m_screenshot.empty() && !m_taken) {
    if (m_shotLogged) {
      error->clear();
      return false;
    }
    *error = fmt::format("--screenshot {}: the run ended after {} frames, before frame {}; nothing written", m_screenshot,
                         framesRun, m_atFrame);
    return false;
  }
  if (!m_shotError.empty()) {
    *error = m_shotLogged ? std::string() : fmt::format("--screenshot {}: {}", m_screenshot, m_shotError);
    return false;
  }
  if (!traced) {
    *error = fmt::format("--trace {}: {}", tracePath, traceError);
    return false;
  }
  return true;
}

}  // namespace gorse::cli
