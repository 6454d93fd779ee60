# The 64-bit ARM Linux tree (make arm64, build-arm64/, with cmake/aarch64-linux-gnu.cmake): the
# libraries that Debian gives here only for this machine's architecture, given for aarch64.

# Header-only libraries (JSON, {fmt}'s headers, Boost) are read where Debian keeps them for
# every architecture, /usr/include, which Debian's cross compiler searches after its own folders.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
add_library(fmt::fmt-header-only INTERFACE IMPORTED)
set(VEYRA_BEAST_INCLUDE_DIR /usr/include)

# The test programs' OpenSSL (the plugin links its own, VEYRA_OPENSSL_ROOT), and the static
# zlib, c-ares, GoogleTest and cpp-httplib of scripts/build-arm64-libs.
set(OPENSSL_ROOT_DIR ${VEYRA_ARM64_TEST_OPENSSL})
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED CONFIG)
find_library(VEYRA_LIBHTTPLIB_A NAMES libcpp-httplib.a REQUIRED)
add_library(PkgConfig::HTTPLIB STATIC IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES IMPORTED_LOCATION ${VEYRA_LIBHTTPLIB_A}
  INTERFACE_INCLUDE_DIRECTORIES ${VEYRA_ARM64_LIBS}/include/httplib
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${VEYRA_ARM64_LIBS}/include/httplib
  INTERFACE_COMPILE_DEFINITIONS "CPPHTTPLIB_OPENSSL_SUPPORT;CPPHTTPLIB_ZLIB_SUPPORT"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;ZLIB::ZLIB;Threads::Threads")

# build-arm64/veyra-under-qemu: starts the ARM plugin under qemu, for the tests of this machine's
# own tree that run the plugin as a program (the host copies it when it installs the plugin, so
# the path is absolute). The plugin is static: it needs no loader or library folder.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/veyra-under-qemu CONTENT [[#!/bin/sh
exec qemu-aarch64-static '@CMAKE_BINARY_DIR@/veyra' "$@"
]] @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/veyra-under-qemu PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
