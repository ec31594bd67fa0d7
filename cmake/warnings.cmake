# One interface target that carries the project's warning flags to every target.
add_library(sondrel_warnings INTERFACE)
if(MSVC)
  target_compile_options(sondrel_warnings INTERFACE /W4)
else()
  target_compile_options(sondrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
endif()

# Warnings are errors in CI (.ci/run sets SONDREL_WERROR=ON), never in a user's
# build: a newer compiler's new warning must not stop someone building a release.
option(SONDREL_WERROR "Treat warnings as errors (for CI)" OFF)
if(SONDREL_WERROR)
  if(MSVC)
    target_compile_options(sondrel_warnings INTERFACE /WX)
  else()
    target_compile_options(sondrel_warnings INTERFACE -Werror)
  endif()
endif()
