/*
 * Reads just enough of a WAVE or Ogg Vorbis file to fill in a clip's channels, rate and length,
 * and runs the playback clock of sources without keeping any sample data. FromBytes picks the
 * parser from the first four bytes, and parse failures go through Fail as a null clip with a
 * reason. A source's state is two flags and a position: Play, Pause, UnPause and Stop switch the
 * flags, and Update moves the position only while m_playing is set.
 */
#include "platform/engine/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <stb/stb_vorbis.h>

#include "platform/engine/Engine.h"

namespace engine {

namespace {

// Assembled byte by byte, so neither alignment nor the host's byte order matters. The top byte is
// widened to unsigned first because shifting a value of 128 or more by 24 would overflow int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Callers may pass a null error when they do not need the reason.
std::shared_ptr<AudioClip> Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return nullptr;
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::FromWav(std::string name, std::span<const uint8_t> b, std::string* error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF/WAVE file");
  int channels = 0, rate = 0, bits = 0, format = 0;
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const uint8_t* chunk = b.data() + pos;
    uint64_t size = U32(chunk + 4);
    // The loop condition guarantees pos + 8 <= b.size(), so this subtraction cannot wrap. Once it
    // passes, the whole chunk body is readable.
    if (size > b.size() - pos - 8) return Fail(error, "a chunk runs past the end of the file");
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The last field read without a further check, the bits at chunk + 22, ends 16 bytes into
      // the body.
      if (size < 16) return Fail(error, "the fmt chunk is too short");
      format = U16(chunk + 8);
      channels = U16(chunk + 10);
      // Capped while still unsigned, so a huge value cannot turn negative in the int.
      rate = static_cast<int>(std::min<uint32_t>(U32(chunk + 12), 1'000'000));
      bits = U16(chunk + 22);
      // The sub-format sits 24 bytes into the body and takes two bytes, hence the minimum of 26.
      if (format == 0xFFFE && size >= 26) format = U16(chunk + 32);  // extensible: the sub-format
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (channels == 0) return Fail(error, "the data chunk comes before the fmt chunk");
      // Besides refusing other encodings, these limits keep the divisor below above zero: at least
      // one channel and at least one byte per sample.
      if ((format != 1 && format != 3) || channels < 1 || channels > 32 || rate < 1 || bits < 8 || bits > 64 || bits % 8 != 0)
        return Fail(error, fmt::format("unsupported WAVE format {} ({} channels, {} Hz, {} bits)", format, channels, rate, bits));
      auto clip = std::make_shared<AudioClip>();
      clip->name = std::move(name);
      clip->channels = channels;
      clip->frequency = rate;
      // Bytes divided by the size of one frame: 176400 bytes of 16-bit stereo are 176400 / (2 * 2)
      // = 44100 samples per channel. A partial frame at the end is not counted.
      clip->samples = static_cast<int64_t>(size / (static_cast<uint64_t>(channels) * (bits / 8)));
      return clip;
    }
    // A 5-byte body advances by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);  // chunks are padded to even sizes
  }
  return Fail(error, "no data chunk");
}

std::shared_ptr<AudioClip> AudioClip::FromOgg(std::string name, std::span<const uint8_t> b, std::string* error) {
  // The decoder takes the length as an int, so a larger size would not survive the cast below.
  if (b.size() > static_cast<size_t>(INT32_MAX)) return Fail(error, "the file is too large");
  int err = 0;
  stb_vorbis* v = stb_vorbis_open_memory(b.data(), static_cast<int>(b.size()), &err, nullptr);
  if (v == nullptr) return Fail(error, fmt::format("not an Ogg Vorbis stream (decoder error {})", err));
  stb_vorbis_info info = stb_vorbis_get_info(v);
  // Must be asked before the decoder is closed. info is a copy and stays usable afterwards.
  unsigned int samples = stb_vorbis_stream_length_in_samples(v);
  stb_vorbis_close(v);
  if (info.channels < 1 || info.sample_rate < 1) return Fail(error, "the stream has no channels or rate");
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->channels = info.channels;
  clip->frequency = static_cast<int>(std::min<unsigned>(info.sample_rate, 1'000'000));
  clip->samples = samples;
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::FromBytes(std::string name, std::span<const uint8_t> b, std::string* error) {
  if (b.size() >= 4 && std::memcmp(b.data(), "RIFF", 4) == 0) return FromWav(std::move(name), b, error);
  if (b.size() >= 4 && std::memcmp(b.data(), "OggS", 4) == 0) return FromOgg(std::move(name), b, error);
  return Fail(error, "neither a WAVE nor an Ogg file");
}

bool AudioSource::SetVolume(float v) {
  // std::clamp would let NaN through, since its comparisons with NaN are all false.
  if (std::isnan(v)) return false;
  m_volume = std::clamp(v, 0.f, 1.f);
  return true;
}

bool AudioSource::SetPitch(float p) {
  if (std::isnan(p)) return false;
  m_pitch = std::clamp(p, -3.f, 3.f);
  return true;
}

bool AudioSource::SetTime(double t) {
  if (std::isnan(t)) return false;
  // Without a clip the upper bound is 0, so the position goes to 0.
  m_time = std::clamp(t, 0.0, clip ? clip->length() : 0.0);
  return true;
}

void AudioSource::Play() {
  if (!clip || !IsActiveAndEnabled()) return;
  // A negative pitch plays backwards, so the start is the end of the clip.
  m_time = m_pitch < 0 ? clip->length() : 0;
  m_playing = true;
  m_paused = false;
}
void AudioSource::Pause() {
  // Only a playing source becomes paused, so UnPause cannot start one that was stopped or never
  // played.
  if (m_playing) {
    m_playing = false;
    m_paused = true;
  }
}
void AudioSource::UnPause() {
  if (m_paused) {
    m_paused = false;
    m_playing = true;
  }
}
void AudioSource::Stop() {
  m_playing = false;
  m_paused = false;
  m_time = 0;
}

void AudioSource::Update() {
  if (!m_playing || !clip) return;
  double length = clip->length();
  m_time += TimeState::ToSeconds(sceneObject()->engine().clock().deltaNs) * m_pitch;
  // Handled before the wrap below, where fmod by zero would give NaN. A looping source keeps
  // playing at 0, and any other stops.
  if (length <= 0) {
    m_playing = loop;
    m_time = 0;
    return;
  }
  if (m_time >= length || m_time < 0) {
    if (loop) {
      // In a 3 s clip, 3.5 wraps to 0.5. Playing backwards, -0.5 stays negative after fmod and
      // becomes 2.5.
      m_time = std::fmod(m_time, length);
      if (m_time < 0) m_time += length;
    } else {
      m_playing = false;
      m_time = 0;
    }
  }
}

}  // namespace engine
