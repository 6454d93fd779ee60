# Toolchain of the Windows tree (make windows, build-windows/): 64-bit Windows programs made
# here by Debian's MinGW-w64 GCC, the variant with POSIX threads (std::thread, std::mutex).
# VEYRA_OPENSSL_ROOT: the folder scripts/build-openssl mingw printed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEYRA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEYRA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEYRA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VEYRA_MINGW}-windres)
set(CMAKE_AR ${VEYRA_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VEYRA_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the cross tree and the plugin's own OpenSSL, never from this
# machine's Linux ones; programs run at build time are this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VEYRA_MINGW} ${VEYRA_OPENSSL_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs made here (the build's generators, the test programs) run under wine, never
# on a terminal: started from one, a program would get a console of wine's own, whose code page
# then decides what the program sees (scripts/wine-run --no-terminal).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run --no-terminal)
