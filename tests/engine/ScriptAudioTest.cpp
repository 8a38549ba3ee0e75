// Scripts using audio clips and sources (time advancing with the loop, loop and stop at the end,
// WAV lengths decoded, bad files refused) and loading built-in scenes by name.
#include <gtest/gtest.h>

#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Runs audio and scene-loading scripts in the Lua host and collects the errors their cases raise.
// SetUp registers two small scenes and starts the host with an extra Lua helper, `wav`, that
// builds WAV files in memory. Each test then hands RunCases a table of cases that run in list
// order. Many cases lean on earlier ones: a source or a load operation is kept on an earlier entry
// of `cases`, and one case's check often starts what the next one measures.
class ScriptAudioTest : public ScriptCasesTest {
 protected:
  void SetUp() override {
    // Each scene builds one uniquely named root object, so a script can tell from SceneObject.Find
    // whether the scene was populated or removed. The callback captures the fixture, so it is
    // valid only while the fixture lives.
    eng.scenes().RegisterScene("Arena", [this](engine::Scene&) { eng.CreateObject("ArenaRoot"); });
    eng.scenes().RegisterScene("Hud", [this](engine::Scene&) { eng.CreateObject("HudRoot"); });
    // Starting here keeps `wav` available, because RunCases starts a host only when there is no
    // environment yet. The raw string passes `\0` on as two characters for Lua to interpret, so
    // the C++ text isn't cut short. The RIFF size is 36 plus the data: 4 bytes for WAVE, 24 for
    // the fmt chunk and 8 for the data header. For 16-bit stereo, bytesPer is 2 * 16 // 8 = 4.
    Start(std::string(lua::test::kRecordingEntry) + kCaseHelpers + R"(
      function wav(rate, channels, bits, frames)
        local bytesPer = channels * bits // 8
        local data = string.rep('\0', frames * bytesPer)
        return 'RIFF' .. string.pack('<I4', 36 + #data) .. 'WAVEfmt ' ..
          string.pack('<I4I2I2I4I4I2I2', 16, 1, channels, rate, rate * bytesPer, bytesPer, bits) ..
          'data' .. string.pack('<I4', #data) .. data
      end
    )");
  }
};

TEST_F(ScriptAudioTest, ClipsAndSources) {
  // The source cases form one timeline at 0.02 s a frame. The clip holds 500 samples at 1000 Hz,
  // or 0.5 s: after 10 frames the time is 0.2, and 15 more reach the end, which stops the source
  // and rewinds it. That check restarts it looping at pitch 2, so 15 frames play 0.6 s of clip and
  // land at 0.1. Changing a frame count or inserting a case before the third breaks the later
  // numbers or the `cases[3]` lookups.
  auto failures = RunCases(R"(
    cases = {
      {name = 'WAV lengths', run = function()
        for _, row in ipairs({{8000, 1, 16, 8000, 1}, {44100, 2, 16, 22050, 0.5}, {22050, 1, 8, 2205, 0.1}}) do
          local clip = AudioClip.FromBytes('c', wav(row[1], row[2], row[3], row[4]))
          near(clip.length, row[5], 1e-9, 'length of ' .. row[1] .. ' Hz')
          expect(clip.channels, row[2])
          expect(clip.samples, row[4])
        end
      end},
      {name = 'bad files are refused', run = function()
        expectRaise('neither a WAVE nor an Ogg', function() AudioClip.FromBytes('x', 'hello') end)
        expectRaise('not an Ogg Vorbis stream', function() AudioClip.FromBytes('x', 'OggS' .. string.rep('\1', 64)) end)
        local lying = 'RIFF' .. string.pack('<I4', 100) .. 'WAVEdata' .. string.pack('<I4', 999999)
        expectRaise('past the end', function() AudioClip.FromBytes('x', lying) end)
        local noFmt = 'RIFF' .. string.pack('<I4', 12) .. 'WAVEdata' .. string.pack('<I4', 0)
        expectRaise('before the fmt chunk', function() AudioClip.FromBytes('x', noFmt) end)
        expectRaise('AudioClip.Create', function() AudioClip.Create('x', -1, 1, 8000) end)
        expectRaise('outside', function() AudioClip.Load('/etc/passwd') end)
      end},
      {name = 'a source plays with the loop and stops at the end', run = function(c)
        c.src = SceneObject('speaker'):AddComponent('AudioSource')
        c.src.clip = AudioClip.Create('beep', 500, 1, 1000)  -- 0.5 s
        c.src:Play()
        expect(c.src.isPlaying, true)
      end, frames = 10, check = function(c)
        near(c.src.time, 0.2, 1e-9)
      end},
      {name = 'it ends after 0.5 s', frames = 15, check = function()
        local c = cases[3]
        expect(c.src.isPlaying, false)
        expect(c.src.time, 0)
        c.src.loop = true
        c.src.pitch = 2
        c.src:Play()
      end},
      {name = 'a looping source wraps', frames = 15, check = function()
        local c = cases[3]
        expect(c.src.isPlaying, true)
        near(c.src.time, 0.1, 1e-9, '0.6 s of clip at pitch 2 is 0.1 s into the second pass')
        c.src:Pause()
      end},
      {name = 'paused holds, stop rewinds', frames = 5, check = function()
        local c = cases[3]
        near(c.src.time, 0.1, 1e-9)
        c.src:UnPause()
        expect(c.src.isPlaying, true)
        c.src:Stop()
        expect(c.src.time, 0)
        c.src.volume = 3
        expect(c.src.volume, 1)
        expectRaise('AudioSource.volume', function() c.src.volume = 0 / 0 end)
        expectRaise('AudioSource.time', function() c.src.time = 0 / 0 end)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

TEST_F(ScriptAudioTest, ScenesByName) {
  // Loads finish at the end of a frame, so each check starts operations whose results the next
  // case reads one frame later through `cases[1]`. An unknown name is reported late, in the
  // operation's `error`, while a bad mode or a missing argument raises at the call.
  auto failures = RunCases(R"(
    cases = {
      {name = 'a single load replaces the scene at the end of the frame', run = function(c)
        SceneObject('OldThing')
        expect(SceneManager.CanLoad('Arena'), true)
        expect(SceneManager.CanLoad('Nowhere'), false)
        c.op = SceneManager.LoadScene('Arena')
        expect(c.op.isDone, false)
      end, frames = 1, check = function(c)
        expect(c.op.isDone, true)
        expect(c.op.error, '')
        expect(SceneManager.GetActiveSceneName(), 'Arena')
        expect(SceneObject.Find('ArenaRoot') ~= nil, true)
        expect(SceneObject.Find('OldThing'), nil)
        c.hud = SceneManager.LoadScene('Hud', 'Additive')
      end},
      {name = 'an additive load keeps the others', frames = 1, check = function()
        local c = cases[1]
        expect(c.hud.isDone, true)
        expect(SceneManager.sceneCount, 2)
        expect(SceneObject.Find('ArenaRoot') ~= nil, true)
        expect(SceneManager.SetActiveScene('Hud'), true)
        expect(SceneManager.GetActiveSceneName(), 'Hud')
        c.bad = SceneManager.LoadScene('Nowhere')
        c.unload = SceneManager.UnloadScene('Hud')
      end},
      {name = 'an unknown scene fails, an unload goes', frames = 1, check = function()
        local c = cases[1]
        expect(c.bad.isDone, true)
        expect(c.bad.error ~= '', true)
        expect(c.unload.error, '')
        expect(SceneObject.Find('HudRoot'), nil)
        expectRaise('SceneManager.LoadScene', function() SceneManager.LoadScene('Arena', 7) end)
        expectRaise('invalid arguments to SceneManager.LoadScene!', function() SceneManager.LoadScene() end)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

}  // namespace
}  // namespace engine::test
