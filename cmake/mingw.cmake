# Cross-compiles for Windows. ZV_ARCH is i686 or x86_64.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZV_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZV_ARCH})
set(CMAKE_C_COMPILER ${ZV_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZV_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${ZV_ARCH}-w64-mingw32-windres)
