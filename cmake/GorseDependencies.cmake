# Every outside library, found once and exposed as a target. `make deps` installs them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
# FreeType: glyph metrics of the fonts content ships, for text layout and fitting.
find_package(Freetype REQUIRED)

# The C++ build of Lua 5.3: a Lua error unwinds C++ frames (destructors run) instead of longjmp.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.3-c++)
add_library(gorse::lua ALIAS PkgConfig::LUA)

# cpp-httplib (Debian's build, with OpenSSL): the development content server `gorse serve`.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(gorse::httplib ALIAS PkgConfig::HTTPLIB)

# stb_image (Debian's build): decoding of downloaded pictures.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
add_library(gorse::stb ALIAS PkgConfig::STB)

# libpng (Debian's build): textures to and from PNG in the engine.
find_package(PNG REQUIRED)

# Header-only libraries without imported targets of their own.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(gorse_rapidjson INTERFACE)
target_include_directories(gorse_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
# RapidJSON 1.1's GenericStringRef::operator= assigns a const member; clang 19 rejects that even
# uninstantiated, unless template bodies are parsed at instantiation.
# Its internal stack also adds an offset to a null pointer before the first allocation, which
# clang's UBSan stops on; harmless, so that one check is off where RapidJSON is used.
target_compile_options(gorse_rapidjson INTERFACE
  $<$<CXX_COMPILER_ID:Clang>:-fdelayed-template-parsing -Wno-delayed-template-parsing-in-cxx20
                             -fno-sanitize=pointer-overflow>)
add_library(gorse::rapidjson ALIAS gorse_rapidjson)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(gorse_asio INTERFACE)
target_include_directories(gorse_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(gorse_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(gorse_asio INTERFACE Threads::Threads)
# TSan does not model the fences asio puts around handlers (gcc refuses them under -Werror=tsan);
# the scheduler's own locking already orders handler data, so drop the fences in that build only.
if(GORSE_SANITIZE STREQUAL "thread")
  target_compile_definitions(gorse_asio INTERFACE ASIO_DISABLE_FENCED_BLOCK)
endif()
add_library(gorse::asio ALIAS gorse_asio)

find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
add_library(gorse_cli11 INTERFACE)
target_include_directories(gorse_cli11 SYSTEM INTERFACE ${CLI11_INCLUDE_DIR})
add_library(gorse::cli11 ALIAS gorse_cli11)

if(GORSE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(GORSE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
