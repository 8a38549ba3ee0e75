# Warnings are errors on our own targets only; third-party code builds with its own flags.
add_library(gorse_warnings INTERFACE)
target_compile_options(gorse_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -Wno-missing-field-initializers>)
