// RapidJSON as this module compiles it: in a namespace of its own, so the parse flags and SIMD
// choices made here never mix with other users' instantiations of the same templates.
#pragma once

#if defined(RAPIDJSON_RAPIDJSON_H_)
#error "RapidJsonConfig.h must come before any RapidJSON header"
#endif

#define RAPIDJSON_NAMESPACE gorse_luajson_rapidjson
#define RAPIDJSON_NAMESPACE_BEGIN namespace gorse_luajson_rapidjson {
#define RAPIDJSON_NAMESPACE_END }

// The SSE2 scanners load aligned 16-byte blocks, which may reach past the terminating NUL
// (never across a page). AddressSanitizer rightly reports that, so sanitized builds take the
// scalar paths.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GORSE_LUAJSON_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GORSE_LUAJSON_ASAN 1
#endif
#if defined(__SSE2__) && !defined(GORSE_LUAJSON_ASAN)
#define RAPIDJSON_SSE2
#endif

#include <rapidjson/rapidjson.h>

namespace script::json {
namespace rj = ::gorse_luajson_rapidjson;
}  // namespace script::json
