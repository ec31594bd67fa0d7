# One interface target that carries the project's warning flags to every target.
add_library(sondrel_warnings INTERFACE)
if(MSVC)
  target_compile_options(sondrel_warnings INTERFACE /W4)
else()
  target_compile_options(sondrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
endif()
