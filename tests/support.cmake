# The tests' support library: fixtures, corpora, reference decoders and the
# runner of the built program. The tests and the benchmarks' figures both link
# it, so that a figure there is made by the code a test checks.
add_library(sondrel_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detection_corpus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drift_corpus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rate_corpus.cpp)
target_include_directories(sondrel_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(sondrel_test_support PUBLIC sondrel_core PkgConfig::SNDFILE)
target_compile_definitions(sondrel_test_support PUBLIC
  SONDREL_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures"
  SONDREL_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
  SONDREL_BINARY="$<TARGET_FILE:sondrel>")
