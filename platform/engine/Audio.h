// Audio as the headless engine keeps it: AudioClip (a sound's name, length, channels and rate,
// from WAV or Ogg Vorbis bytes, decoded for its length only) and AudioSource (a component that
// plays a clip: play, pause, stop, loop, volume, pitch, its time advancing with the frame's
// scaled time). Nothing is heard; scripts see the state a player would. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/engine/Component.h"

namespace engine {

struct AudioClip {
  std::string name;
  int channels = 0;
  int frequency = 0;      // samples per second per channel
  int64_t samples = 0;    // per channel
  double length() const { return frequency > 0 ? static_cast<double>(samples) / frequency : 0; }

  // A RIFF/WAVE file (PCM or IEEE float): its "fmt " and "data" chunks. Null with a reason for
  // anything else or a file that lies about its sizes.
  static std::shared_ptr<AudioClip> FromWav(std::string name, std::span<const uint8_t> bytes, std::string* error);
  static std::shared_ptr<AudioClip> FromOgg(std::string name, std::span<const uint8_t> bytes, std::string* error);
  // By the bytes' magic ("RIFF" or "OggS").
  static std::shared_ptr<AudioClip> FromBytes(std::string name, std::span<const uint8_t> bytes, std::string* error);
};

class AudioSource : public Cloneable<AudioSource> {
 public:
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  bool mute = false;
  bool playOnAwake = false;

  float volume() const { return m_volume; }
  bool SetVolume(float v);  // clamped to [0, 1]; NaN refused
  float pitch() const { return m_pitch; }
  bool SetPitch(float p);   // [-3, 3]; NaN refused
  // Seconds into the clip.
  double time() const { return m_time; }
  bool SetTime(double t);   // clamped into the clip; NaN refused

  void Play();     // from the start
  void Pause();
  void UnPause();
  void Stop();     // back to the start
  bool isPlaying() const { return m_playing; }
  std::string TypeName() const override { return "AudioSource"; }

 protected:
  void OnEnable() override {
    if (playOnAwake && !m_playedOnAwake) {
      m_playedOnAwake = true;
      Play();
    }
  }
  void Update() override;
  void OnDisable() override { m_playing = false; }

 private:
  float m_volume = 1;
  float m_pitch = 1;
  double m_time = 0;
  bool m_playing = false;
  bool m_paused = false;
  bool m_playedOnAwake = false;
};

}  // namespace engine
