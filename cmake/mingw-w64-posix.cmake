# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix thread model, so std::thread and
# std::mutex work). Programs built here run under Wine: CTest starts them through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_vp_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_vp_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_vp_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${_vp_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_vp_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The mingw runtime DLLs (libstdc++, libgcc, winpthread) are linked in, so a test executable runs
# under Wine without a DLL search path and a shipped program needs no extra files.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 10 API level: SetProcessInformation and the power-throttling structures.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

# The Wine launcher lives next to this file; it sets up a reusable prefix and runs the program.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
