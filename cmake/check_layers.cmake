# Refuses an include against the direction of the layers: cli -> convert ->
# codecs, audio, platform, and audio -> platform. Run as a script on every
# build: cmake -DSOURCE_DIR=<root> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

set(allowed_codecs codecs)
set(allowed_platform platform)
set(allowed_audio audio platform)
set(allowed_convert convert codecs audio platform)
set(allowed_cli cli convert codecs audio platform)

set(faults "")
foreach(layer codecs platform audio convert cli)
  file(GLOB sources "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" included "${line}")
      if(NOT included IN_LIST allowed_${layer})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(REPLACE ";" ", " may "${allowed_${layer}}")
        string(APPEND faults "${shown} includes ${included}/: ${layer} may include only ${may}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes against the layers (see ARCHITECTURE.md):\n${faults}")
endif()
