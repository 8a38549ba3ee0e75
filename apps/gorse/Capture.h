// What a hosted run leaves for a person to look at: `--screenshot FILE.png --at-frame N` (the UI
// of frame N drawn on the CPU, as a PNG) and `--trace FILE.json` (frame, physics, script,
// asset and network spans in the Trace Event format). Checked before the run, attached to the
// host's loop, finished after the shutdown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "apps/gorse/HostOptions.h"

namespace engine {
class ScreenRenderer;
}

namespace gorse::cli {

class Capture {
 public:
  Capture();
  ~Capture();

  // --at-frame needs --screenshot and the other way round; N is a whole number >= 1 and, with
  // --frames, at most that many. The trace starts recording here, so the start-up is in it.
  // False with the usage message.
  bool Parse(const HostOptions& options, int64_t frames, std::string* error);
  // The screenshot is taken where frame N is drawn.
  void Attach(boot::Host& host);
  // After the run, before the shutdown closes the log: a screenshot frame the run never reached
  // is logged as an error, so the JSON log of the run holds it too.
  void RunEnded(int64_t framesRun);
  // After the run and its shutdown: writes the trace; fails when the screenshot was not taken
  // (the run ended before frame N) or a file could not be written. False with the reason, which
  // is empty when the log already has it.
  bool Finish(int64_t framesRun, std::string* error);

 private:
  std::string m_screenshot;
  int64_t m_atFrame = 0;
  std::string m_trace;
  bool m_taken = false;
  std::string m_shotError;
  bool m_shotLogged = false;  // the failure is in the log already
  std::unique_ptr<engine::ScreenRenderer> m_renderer;
};

}  // namespace gorse::cli
