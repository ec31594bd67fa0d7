# Cross-compiles sondrel.exe for 64-bit Windows with MinGW-w64 (Debian g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model gives std::thread; everything is linked in statically,
# so the .exe runs on a bare Windows.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# SONDREL_WINDOWS_DEPS is the prefix that cmake/windows_deps.sh prints: the
# static libraries are looked for there, and only there, so that neither the
# host's libraries nor its sndfile.pc can be picked up.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${SONDREL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(SONDREL_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${SONDREL_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
