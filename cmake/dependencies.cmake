# libsndfile reads the audio files that --encode takes, libsoxr resamples.
# Both come from pkg-config: Debian ships no CMake files for libsndfile, and
# libsoxr installs no soxr.pc when built for Windows, so there it is looked up
# directly in the prefix that cmake/windows_deps.sh fills.
find_package(PkgConfig REQUIRED)
# A build folder kept across a new prefix (the libraries' versions changed)
# must not link what it found in the old one.
if(WIN32 AND NOT "${SONDREL_WINDOWS_DEPS}" STREQUAL "${SONDREL_WINDOWS_DEPS_SEARCHED}")
  unset(__pkg_config_checked_SNDFILE CACHE)
  get_cmake_property(cached CACHE_VARIABLES)
  list(FILTER cached INCLUDE REGEX "^pkgcfg_lib_SNDFILE_")
  foreach(found IN LISTS cached)
    unset(${found} CACHE)
  endforeach()
  foreach(found IN ITEMS SOXR_INCLUDE_DIR SOXR_LIBRARY SONDREL_FLAC_LIBRARY
                         SONDREL_vorbisenc_LIBRARY SONDREL_vorbis_LIBRARY SONDREL_opus_LIBRARY
                         SONDREL_ogg_LIBRARY SONDREL_mp3lame_LIBRARY SONDREL_mpg123_LIBRARY)
    unset(${found} CACHE)
  endforeach()
  set(SONDREL_WINDOWS_DEPS_SEARCHED "${SONDREL_WINDOWS_DEPS}" CACHE INTERNAL "")
endif()
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

if(WIN32)
  if(CMAKE_CROSSCOMPILING AND NOT SONDREL_WINDOWS_DEPS)
    message(FATAL_ERROR "The Windows build needs static libsndfile, its codecs and libsoxr: run "
                        "cmake/windows_deps.sh and pass the prefix it prints as "
                        "-DSONDREL_WINDOWS_DEPS=<prefix>")
  endif()
  # The static libsndfile reads and writes FLAC, Ogg Vorbis and Opus through the
  # static Xiph libraries, and MP3 through LAME and mpg123, which come after
  # it, each before the ones it uses.
  foreach(codec IN ITEMS FLAC vorbisenc vorbis opus ogg mp3lame mpg123)
    find_library(SONDREL_${codec}_LIBRARY NAMES ${codec} REQUIRED)
    set_property(TARGET PkgConfig::SNDFILE APPEND
                 PROPERTY INTERFACE_LINK_LIBRARIES ${SONDREL_${codec}_LIBRARY})
  endforeach()
  # mpg123 finds paths with the shell's light API.
  set_property(TARGET PkgConfig::SNDFILE APPEND PROPERTY INTERFACE_LINK_LIBRARIES shlwapi)
  # FLAC's headers otherwise declare its functions as imported from a DLL.
  set_property(TARGET PkgConfig::SNDFILE APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FLAC__NO_DLL)
  find_path(SOXR_INCLUDE_DIR soxr.h REQUIRED)
  find_library(SOXR_LIBRARY NAMES soxr REQUIRED)
  add_library(sondrel_soxr INTERFACE)
  target_include_directories(sondrel_soxr SYSTEM INTERFACE ${SOXR_INCLUDE_DIR})
  target_link_libraries(sondrel_soxr INTERFACE ${SOXR_LIBRARY})
else()
  pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
  add_library(sondrel_soxr INTERFACE)
  target_link_libraries(sondrel_soxr INTERFACE PkgConfig::SOXR)
endif()
