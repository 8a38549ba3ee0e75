// Audio clips and sources, and scene management by built-in scene name, for scripts.
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "boot/core/PathHelper.h"
#include "lua/EngineExports.h"
#include "platform/engine/Audio.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Files.h"
#include "platform/engine/Scene.h"

namespace lua::engine_exports {

namespace {

using engine::AudioClip;
using engine::AudioSource;

// Makes audio clips from bytes, from a file in the writable directory or from bare format numbers,
// drives audio sources, and loads and unloads scenes by name. Clips are shared pointers, so a
// script and a source can hold the same one. Decoding errors pass through Decoded and raise in the
// script. Scene loading answers at once with a SceneLoad, which the script polls for completion
// and error text. This limit applies to clip files loaded by path.
constexpr size_t kMaxClipBytes = 256u * 1024 * 1024;

// Turns a null clip and its error text into a raise. The error must stay a reference: callers fill
// it in the same expression that makes the clip, and a copy could be taken before the decoder has
// written to it.
std::shared_ptr<AudioClip> Decoded(std::shared_ptr<AudioClip> clip, const std::string& error) {
  if (!clip) throw std::runtime_error(error);
  return clip;
}

// Looked up at each call, so the scene rows act on the engine that is current then and raise when
// there is none.
engine::SceneManager& Scenes() {
  engine::Engine* e = engine::Engine::Current();
  if (e == nullptr) throw std::runtime_error("no engine is running");
  return e->scenes();
}

// What a script learns of a scene load: done, and why it failed.
struct SceneLoad {
  engine::AsyncOperationPtr op;
};

}  // namespace

void RegisterAudioRows(script::Registry& r) {
  r.Add(script::ClassBinding<AudioClip>("AudioClip")
            .Static("FromBytes",
                    [](const std::string& name, const std::vector<uint8_t>& bytes) {
                      std::string error;
                      return Decoded(AudioClip::FromBytes(name, bytes, &error), error);
                    })
            .Static("Load",
                    [](std::string_view path) {
                      // The writable directory plays two parts: it is the one root a clip may be
                      // read from, and the base that relative paths start at.
                      std::filesystem::path root = PathHelper::GetWritablePath();
                      const engine::PathRoot roots[] = {{root, true}};
                      std::string error;
                      auto full = engine::ConfinePath(path, roots, {.access = engine::PathAccess::Read, .base = root}, &error);
                      if (!full) throw std::runtime_error(error);
                      std::error_code ec;
                      // Tested before reading, so an oversized file never gets into memory.
                      // Exactly 256 MiB still passes. When the size cannot be read, file_size
                      // returns the largest possible number, so that file is refused as well.
                      if (std::filesystem::file_size(*full, ec) > kMaxClipBytes) throw std::runtime_error("the file is larger than 256 MiB");
                      auto bytes = engine::ReadFileText(*full, &error);
                      if (!bytes) throw std::runtime_error(error);
                      // A view of the string's bytes without a copy, so bytes has to stay alive
                      // until the decoder returns.
                      auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
                      // The clip is named after the last part of the checked path, extension
                      // included: "sounds/hit.wav" gives "hit.wav".
                      return Decoded(AudioClip::FromBytes(full->filename().string(), span, &error), error);
                    })
            .Static("Create",
                    [](const std::string& name, double samples, double channels, double frequency) {
                      // Fills in the name and format only; no sample data is set here. Zero
                      // samples are allowed, but channels and frequency start at 1.
                      auto clip = std::make_shared<AudioClip>();
                      clip->name = name;
                      // The upper bound is the largest int, which keeps the cast inside CheckedInt
                      // defined.
                      clip->samples = CheckedInt(samples, 0, 2147483647.0, "AudioClip.Create");
                      clip->channels = CheckedInt(channels, 1, 32, "AudioClip.Create");
                      clip->frequency = CheckedInt(frequency, 1, 1000000, "AudioClip.Create");
                      return clip;
                    })
            .ReadOnlyField("name", &AudioClip::name)
            .ReadOnlyField("channels", &AudioClip::channels)
            .ReadOnlyField("frequency", &AudioClip::frequency)
            .ReadOnlyField("samples", &AudioClip::samples)
            .Property("length", &AudioClip::length));
  r.Add(script::ClassBinding<AudioSource>("AudioSource")
            .Base<engine::Component>()
            .Property("clip", [](AudioSource& s) { return s.clip; },
                      [](AudioSource& s, std::shared_ptr<AudioClip> c) {
                        // Playback stops while the source still holds the old clip; the assignment
                        // may release the last reference to it. Assigning the clip that is already
                        // set stops it too.
                        s.Stop();
                        s.clip = std::move(c);
                      })
            .Field("loop", &AudioSource::loop)
            .Field("mute", &AudioSource::mute)
            .Field("playOnAwake", &AudioSource::playOnAwake)
            .Property("volume", &AudioSource::volume, [](AudioSource& s, double v) { s.SetVolume(CheckedFloat(v, "AudioSource.volume")); })
            .Property("pitch", &AudioSource::pitch, [](AudioSource& s, double v) { s.SetPitch(CheckedFloat(v, "AudioSource.pitch")); })
            .Property("time", &AudioSource::time, [](AudioSource& s, double v) { s.SetTime(CheckedFloat(v, "AudioSource.time")); })
            .Property("isPlaying", &AudioSource::isPlaying)
            .Method("Play", &AudioSource::Play)
            .Method("Pause", &AudioSource::Pause)
            .Method("UnPause", &AudioSource::UnPause)
            .Method("Stop", &AudioSource::Stop));

  r.Add(script::EnumBinding<engine::LoadSceneMode>("LoadSceneMode")
            .Value("Single", engine::LoadSceneMode::Single)
            .Value("Additive", engine::LoadSceneMode::Additive));
  // The handle a script keeps while a scene loads or unloads. Both getters test op before using
  // it, and neither waits, so a script checks isDone again on a later frame.
  r.Add(script::ClassBinding<SceneLoad>("SceneOperation")
            .Property("isDone", [](SceneLoad& l) { return l.op && l.op->isDone(); })
            .Property("error", [](SceneLoad& l) { return l.op ? l.op->error() : std::string(); }));
  r.Add(script::ClassBinding<engine::SceneManager>("SceneManager")
            .Static("LoadScene",
                    [](const std::string& name, std::optional<engine::LoadSceneMode> mode) {
                      // Without a mode the load is Single.
                      engine::LoadSceneMode m = mode.value_or(engine::LoadSceneMode::Single);
                      // Called only for its raise; the result is dropped. A script may pass a
                      // number that is neither mode, and this stops it before the scene manager
                      // sees it. A further mode would need a higher bound here.
                      CheckedInt(static_cast<double>(static_cast<int>(m)), 0, 1, "SceneManager.LoadScene");
                      return std::make_shared<SceneLoad>(SceneLoad{Scenes().LoadScene(name, m)});
                    })
            .Static("UnloadScene",
                    [](const std::string& name) { return std::make_shared<SceneLoad>(SceneLoad{Scenes().UnloadScene(name)}); })
            .Static("CanLoad", [](std::string_view name) { return Scenes().CanLoad(name); })
            .StaticProperty("sceneCount", [] { return static_cast<int>(Scenes().sceneCount()); })
            .Static("GetActiveSceneName", [] { return Scenes().activeScene()->name(); })
            .Static("GetSceneNameAt",
                    [](double i) {
                      // The bound keeps negative numbers away from the unsigned cast. An index for
                      // which the manager has no scene gives an empty name instead of an error.
                      auto* s = Scenes().GetSceneAt(static_cast<size_t>(CheckedInt(i, 0, 1e6, "SceneManager.GetSceneNameAt")));
                      return s ? s->name() : std::string();
                    })
            .Static("SetActiveScene", [](std::string_view name) {
              engine::Scene* s = Scenes().GetSceneByName(name);
              // An unknown name answers false without reaching SetActiveScene, because the null
              // test comes first.
              return s != nullptr && Scenes().SetActiveScene(s);
            }));
}

}  // namespace lua::engine_exports
