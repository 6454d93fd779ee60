# Toolchain of the 64-bit ARM Linux tree (make arm64, build-arm64/): aarch64 Linux programs made
# here by Debian's cross GCC. It is a Linux tree like the default one: the same POSIX code and
# c-ares; cmake/arm64.cmake gives it the libraries Debian has here only for this machine.
# VEYRA_OPENSSL_ROOT: the folder scripts/build-openssl arm64 printed (the plugin's OpenSSL);
# VEYRA_ARM64_TEST_OPENSSL: scripts/build-openssl arm64-tests (the test programs');
# VEYRA_ARM64_LIBS: scripts/build-arm64-libs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VEYRA_CROSS aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VEYRA_CROSS}-gcc-12)
set(CMAKE_CXX_COMPILER ${VEYRA_CROSS}-g++-12)
set(CMAKE_AR ${VEYRA_CROSS}-gcc-ar-12 CACHE FILEPATH "")
set(CMAKE_RANLIB ${VEYRA_CROSS}-gcc-ranlib-12 CACHE FILEPATH "")

# Libraries and headers come from the cross toolchain's folder and the folders of our scripts,
# never from this machine's own; programs run at build time are this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VEYRA_CROSS} ${VEYRA_ARM64_TEST_OPENSSL} ${VEYRA_ARM64_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# aarch64 programs made here (the build's generators, the test programs) run under qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-run)
