# Sanitizer flags for our targets (and the test binaries that link them).
add_library(gorse_sanitizers INTERFACE)
if(GORSE_SANITIZE STREQUAL "address")
  target_compile_options(gorse_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(gorse_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(GORSE_SANITIZE STREQUAL "thread")
  # gcc warns that TSan does not model atomic_thread_fence, which Asio uses internally; that
  # warning about a library must not fail the sanitizer build.
  target_compile_options(gorse_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-error=tsan)
  target_link_options(gorse_sanitizers INTERFACE -fsanitize=thread)
elseif(NOT GORSE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "GORSE_SANITIZE must be '', 'address' or 'thread', not '${GORSE_SANITIZE}'")
endif()
