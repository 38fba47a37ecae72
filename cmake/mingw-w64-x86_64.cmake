# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads
# flavour of g++, for std::thread). Libraries come from the target's own tree
# (/usr/x86_64-w64-mingw32, e.g. zlib from libz-mingw-w64-dev) and from the
# prefix scripts/build-windows.sh builds libpng and z80ex into
# (KELVORPW_WINDOWS_DEPS), FFmpeg's found through its pkg-config files there,
# linked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(DEFINED ENV{KELVORPW_WINDOWS_DEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{KELVORPW_WINDOWS_DEPS})
endif()
# pkg-config looks at the target's files only, never the build machine's, and
# gives the static libraries' own dependencies (Libs.private) too.
if(DEFINED ENV{KELVORPW_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} "$ENV{KELVORPW_WINDOWS_DEPS}/lib/pkgconfig:/usr/${triple}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${triple}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "pkg-config's options for the Windows build")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Each .exe carries the C and C++ runtimes and winpthreads, so that it runs
# without DLLs beside it.
# The C library's C99 printf family (%zu, %lld), not Microsoft's.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
