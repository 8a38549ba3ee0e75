# Warnings are errors on our own targets only; third-party code builds with its own flags.
add_library(gorse_warnings INTERFACE)
target_compile_options(gorse_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -Wno-missing-field-initializers>
  # libstdc++ 12's std::stable_sort calls its own deprecated get_temporary_buffer; gcc hides that
  # inside the system header, clang reports it at our call site. Keep it visible, not fatal.
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:Clang>>:-Wno-error=deprecated-declarations>)
# GCC 12 reports impossible overlapping copies inside std::string at -O3 (GCC bug 105651:
# "." + a temporary string), and at -O3 calls a defaulted std::string member of a moved
# options struct "maybe uninitialized" (the small-string buffer it never reads). Both only
# return with the optimiser's guesses fixed; -O2 builds keep maybe-uninitialized as an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(gorse_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-error=maybe-uninitialized>)
endif()
