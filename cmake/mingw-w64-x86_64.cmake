# Cross-building for 64-bit Windows on Debian with mingw-w64
# (g++-mingw-w64-x86-64-posix). The -posix compilers, because the -win32
# ones have no std::thread or std::mutex. Test programs run under Wine
# through the emulator wrapper, which keeps Wine's prefix in the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(STORELIFT_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${STORELIFT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STORELIFT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${STORELIFT_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 tree and from what the
# build makes itself, never from the Linux system's /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${STORELIFT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
