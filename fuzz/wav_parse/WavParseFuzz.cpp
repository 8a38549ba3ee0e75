// Arbitrary bytes as a WAVE file: the parser ends in a clip that the bytes can hold (channels,
// rate and sample count within bounds, no more sample bytes than the file has) or a reason,
// never a crash or a read past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/engine/Audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  std::string error;
  auto clip = engine::AudioClip::FromWav("fuzz", bytes, &error);
  if (!clip) {
    if (error.empty()) std::abort();
  } else {
    if (clip->channels < 1 || clip->channels > 32 || clip->frequency < 1 || clip->frequency > 1'000'000) std::abort();
    // At least one byte per sample and channel, all of them inside the file.
    if (clip->samples < 0 || static_cast<uint64_t>(clip->samples) * static_cast<uint64_t>(clip->channels) > size) std::abort();
    if (!(clip->length() >= 0)) std::abort();
  }
  // The magic dispatch gives the same answer for RIFF bytes.
  if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
    std::string again;
    auto same = engine::AudioClip::FromBytes("fuzz", bytes, &again);
    if ((same == nullptr) != (clip == nullptr)) std::abort();
    if (same && (same->samples != clip->samples || same->channels != clip->channels)) std::abort();
  }
  return 0;
}
