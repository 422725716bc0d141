# Cross-builds 64-bit Windows binaries on Linux with MinGW-w64 (the posix-threads
# flavour, whose libstdc++ has std::thread and std::mutex).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: a host loads the plug-in (and wine runs the tests) without
# MinGW's libstdc++, libgcc and winpthread DLLs beside them. What remains are
# system DLLs (KERNEL32, msvcrt, OPENGL32, ...).
set(FX_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${FX_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${FX_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${FX_MINGW_STATIC_RUNTIME}")
