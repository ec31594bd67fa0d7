# The page that plays, probes and converts .vox files in a browser (web/): the
# codecs compiled to WebAssembly with Emscripten, beside the page's own files.
# Optional: the program never needs it. Emscripten is run as a command, not as
# the build's compiler, so any build (the MinGW-w64 one too) can carry the page.
find_program(SONDREL_EMXX em++)
if(SONDREL_EMXX)
  set(SONDREL_WEB_BY_DEFAULT ON)
else()
  set(SONDREL_WEB_BY_DEFAULT OFF)
endif()
option(SONDREL_WEB "Build the browser page (needs Emscripten: apt-get install emscripten)"
       ${SONDREL_WEB_BY_DEFAULT})
if(NOT SONDREL_WEB)
  return()
endif()
if(NOT SONDREL_EMXX)
  message(FATAL_ERROR "SONDREL_WEB is on but em++ is not found: apt-get install emscripten, "
                      "or -DSONDREL_WEB=OFF")
endif()
find_program(SONDREL_BASE64 base64 REQUIRED)

set(SONDREL_WEB_DIR ${PROJECT_BINARY_DIR}/web)
# What the page calls: the codecs, their detection and the WAVE header.
set(SONDREL_WEB_SOURCES
  web/module.cpp
  src/codecs/container_signatures.cpp
  src/codecs/dc_blocker.cpp
  src/codecs/decoder.cpp
  src/codecs/encoder.cpp
  src/codecs/format_detection.cpp
  src/codecs/g711.cpp
  src/codecs/linear_pcm.cpp
  src/codecs/lookahead_encoder.cpp
  src/codecs/rate_detection.cpp
  src/codecs/speculative_decoder.cpp
  src/codecs/stretch.cpp
  src/convert/file_judgement.cpp
  src/convert/format_decoder.cpp
  src/convert/wave_header.cpp)
list(TRANSFORM SONDREL_WEB_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
file(GLOB SONDREL_WEB_HEADERS ${PROJECT_SOURCE_DIR}/src/codecs/*.h
     ${PROJECT_SOURCE_DIR}/src/convert/wave_header.h
     ${PROJECT_SOURCE_DIR}/src/convert/file_judgement.h
     ${PROJECT_SOURCE_DIR}/src/convert/format_decoder.h)
set(SONDREL_WEB_EXPORTS
    "['_sw_alloc','_sw_free','_sw_probe','_sw_refused_name','_sw_decode','_sw_encode',\
'_sw_result_size','_sw_release']")
# The project's warnings, errors too when the build asks for them.
set(SONDREL_WEB_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
if(SONDREL_WERROR)
  list(APPEND SONDREL_WEB_WARNINGS -Werror)
endif()
set(SONDREL_WEB_WORK ${PROJECT_BINARY_DIR}/web-module)
file(MAKE_DIRECTORY ${SONDREL_WEB_WORK} ${SONDREL_WEB_DIR})
# Debian's Emscripten runs on Node.js with Debian's own modules, which another
# node on the path does not look in.
set(SONDREL_WEB_ENV "NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs:$ENV{NODE_PATH}")
# The loader fetches its .wasm, which a page opened from a file cannot and
# which its policy forbids: the module travels inside the script, in base64,
# and the loader is handed its bytes.
add_custom_command(OUTPUT ${SONDREL_WEB_DIR}/sondrel_module.js
  COMMAND ${CMAKE_COMMAND} -E env ${SONDREL_WEB_ENV}
          ${SONDREL_EMXX} -std=c++20 -O3 -fno-exceptions -DNDEBUG ${SONDREL_WEB_WARNINGS}
          -I${PROJECT_SOURCE_DIR}/src
          ${SONDREL_WEB_SOURCES} -sMODULARIZE=1 -sEXPORT_NAME=SondrelModule
          -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sFILESYSTEM=0 -sINITIAL_MEMORY=33554432
          -sEXPORTED_FUNCTIONS=${SONDREL_WEB_EXPORTS} -o ${SONDREL_WEB_WORK}/loader.js
  COMMAND sh -c "{ printf 'var sondrelWasmBase64 = \"'; \"$0\" -w0 \"$1/loader.wasm\"; printf '\";\\n'; cat \"$1/loader.js\"; } > \"$2\""
          ${SONDREL_BASE64} ${SONDREL_WEB_WORK} ${SONDREL_WEB_DIR}/sondrel_module.js
  DEPENDS ${SONDREL_WEB_SOURCES} ${SONDREL_WEB_HEADERS}
  COMMENT "Compiling the codecs to WebAssembly for the browser page" VERBATIM)

set(SONDREL_WEB_PAGE_FILES index.html page.js page.css)
set(SONDREL_WEB_OUTPUTS ${SONDREL_WEB_DIR}/sondrel_module.js)
foreach(page_file ${SONDREL_WEB_PAGE_FILES})
  add_custom_command(OUTPUT ${SONDREL_WEB_DIR}/${page_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${page_file}
            ${SONDREL_WEB_DIR}/${page_file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${page_file} VERBATIM)
  list(APPEND SONDREL_WEB_OUTPUTS ${SONDREL_WEB_DIR}/${page_file})
endforeach()
add_custom_target(sondrel_web ALL DEPENDS ${SONDREL_WEB_OUTPUTS})
