# Cross build for 64-bit Windows with Debian's mingw-w64, its tests run under
# Wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix thread model: the -win32 one has no std::mutex or std::thread.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime: a program that needs the compiler's DLLs does not start
# from the build folder, and under a quiet Wine it ends without a word.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every program runs in the build's own Wine prefix, so that a test run
# neither depends on nor changes the user's ~/.wine, and without an X
# display, whatever the caller's, so that no window waits for a click (a
# start-up failure's message box among them); the GUI tests bring up
# displays of their own. Each gets four loopback ports claimed for it as the
# native tests claim theirs, which the Windows tests' free_loopback_port()
# hands out.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../tests/support/port_claims.py 4
    /usr/bin/env
    -u DISPLAY
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wine"
    WINEARCH=win64
    WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
    /usr/lib/wine/wine64)

# Test lists are read when ctest runs, inside the prefix it starts, instead
# of by the build, which has no prefix running.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
