# The Windows tree (make windows, build-windows/, with cmake/mingw-w64.cmake): the libraries that
# Debian gives only for Linux, given here for Windows, and the hardening a Windows program has.

# Header-only libraries (JSON, {fmt}'s headers, Boost, cpp-httplib) are this machine's, read
# through a folder that links to them alone: /usr/include itself would put the Linux C library's
# headers in place of MinGW's.
set(VEYRA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VEYRA_HOST_HEADERS})
foreach(name nlohmann fmt boost httplib.h)
  if(NOT EXISTS ${VEYRA_HOST_HEADERS}/${name})
    file(CREATE_LINK /usr/include/${name} ${VEYRA_HOST_HEADERS}/${name} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${VEYRA_HOST_HEADERS} INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${VEYRA_HOST_HEADERS})
add_library(fmt::fmt-header-only INTERFACE IMPORTED)
set_target_properties(fmt::fmt-header-only PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VEYRA_HOST_HEADERS})
set(VEYRA_BEAST_INCLUDE_DIR ${VEYRA_HOST_HEADERS})
add_library(veyra_httplib INTERFACE)
target_include_directories(veyra_httplib SYSTEM INTERFACE ${VEYRA_HOST_HEADERS})
target_link_libraries(veyra_httplib INTERFACE ws2_32 crypt32)
add_library(PkgConfig::HTTPLIB ALIAS veyra_httplib)

# The plugin's own OpenSSL (scripts/build-openssl mingw) and MinGW's zlib, both static.
set(OPENSSL_ROOT_DIR ${VEYRA_OPENSSL_ROOT})
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# What OpenSSL calls of Windows (sockets, the system's certificate stores, its random source).
set(VEYRA_OPENSSL_SYSTEM_LIBRARIES ws2_32 crypt32 bcrypt)
foreach(library OpenSSL::Crypto OpenSSL::SSL)
  set_property(TARGET ${library} APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    ${VEYRA_OPENSSL_SYSTEM_LIBRARIES})
endforeach()

# GoogleTest, made here from the source Debian ships with it (Debian has no Windows build).
set(VEYRA_GTEST_SOURCE /usr/src/googletest)
foreach(part googletest googlemock)
  set(${part}_dir ${VEYRA_GTEST_SOURCE}/${part})
endforeach()
add_library(veyra_gtest STATIC ${googletest_dir}/src/gtest-all.cc)
add_library(veyra_gtest_main STATIC ${googletest_dir}/src/gtest_main.cc)
add_library(veyra_gmock STATIC ${googlemock_dir}/src/gmock-all.cc)
foreach(library veyra_gtest veyra_gtest_main veyra_gmock)
  target_include_directories(${library} SYSTEM PUBLIC ${googletest_dir}/include ${googlemock_dir}/include)
  target_include_directories(${library} PRIVATE ${googletest_dir} ${googlemock_dir})
  set_target_properties(${library} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${library} PUBLIC Threads::Threads)
endforeach()
target_link_libraries(veyra_gtest_main PUBLIC veyra_gtest)
target_link_libraries(veyra_gmock PUBLIC veyra_gtest)
add_library(GTest::gtest ALIAS veyra_gtest)
add_library(GTest::gtest_main ALIAS veyra_gtest_main)
add_library(GTest::gmock ALIAS veyra_gmock)

# Windows 10 and later; <windows.h> without its min and max macros (they break std::min) and
# without the rarely used parts.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

# Hardening: stack canaries (MinGW's libssp, linked in), _FORTIFY_SOURCE's checked buffer
# functions (MinGW-w64's own), and the image flags Windows enforces: ASLR with a 64-bit address
# space (--dynamicbase with its relocations, --high-entropy-va) and no executable data (DEP,
# --nxcompat). Control Flow Guard is not given: GCC 12 has no option for it (MinGW-w64 10 has
# the loader side, but only Clang emits the checks). Every program is linked wholly static, so
# that it needs only Windows' own DLLs (without it, a program asks for libstdc++-6.dll).
add_compile_options(-fstack-protector-strong)
set(VEYRA_FORTIFY "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
add_compile_options(${VEYRA_FORTIFY})
add_link_options(-static -fstack-protector-strong -Wl,--dynamicbase -Wl,--high-entropy-va
  -Wl,--nxcompat)
# MinGW's static libraries carry debug sections; an optimised tree leaves them out, as on Linux.
add_link_options($<$<CONFIG:Release>:-s>)
# The image's header holds no time of linking, so the same source gives the same bytes.
add_link_options(-Wl,--no-insert-timestamp)

# The plugin's imported DLLs come from System32 alone: its load configuration
# (framework/common/system/windows/load_config.cpp) says so, and as this linker (binutils 2.40)
# neither fills the load-configuration directory nor has --dependent-load-flag, a tool of the
# build points the directory at it once the image is linked.
add_executable(pe-load-config ${CMAKE_SOURCE_DIR}/framework/common/system/tools/pe_load_config.cpp)
function(veyra_windows_plugin target)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/framework/common/system/windows/load_config.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/framework/common/system/windows/load_config.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  add_dependencies(${target} pe-load-config)
  add_custom_command(TARGET ${target} POST_BUILD COMMAND pe-load-config $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# build-windows/veyra-under-wine: starts veyra.exe under wine, for the tests on Linux that run
# the plugin as a program (the host copies it when it installs the plugin, so the paths are
# absolute; the wine prefix is fixed here, as tests run the plugin with a HOME of their own).
if(DEFINED ENV{VEYRA_WINEPREFIX})
  set(VEYRA_WINEPREFIX $ENV{VEYRA_WINEPREFIX})
elseif(DEFINED ENV{VEYRA_DEPS_CACHE})
  set(VEYRA_WINEPREFIX $ENV{VEYRA_DEPS_CACHE}/wine)
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(VEYRA_WINEPREFIX $ENV{XDG_CACHE_HOME}/veyra/wine)
else()
  set(VEYRA_WINEPREFIX $ENV{HOME}/.cache/veyra/wine)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/veyra-under-wine CONTENT [[#!/bin/sh
VEYRA_WINEPREFIX='@VEYRA_WINEPREFIX@' exec '@CMAKE_SOURCE_DIR@/scripts/wine-run' '@CMAKE_BINARY_DIR@/veyra.exe' "$@"
]] @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/veyra-under-wine PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# build-windows/wine-in-prefix: any Windows program (cmd, a test's own) in the same prefix.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-in-prefix CONTENT [[#!/bin/sh
VEYRA_WINEPREFIX='@VEYRA_WINEPREFIX@' exec '@CMAKE_SOURCE_DIR@/scripts/wine-run' "$@"
]] @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/wine-in-prefix PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The suites built for Windows and run by ctest under wine: called once the plugin's libraries
# are defined. Those that talk to servers in-process (HTTP, REST, sign-in, client, commands) are
# not among them: their servers and the emulator are written on POSIX sockets, signals and
# fork. For veyra.exe, what they cover is covered by the end-to-end suite under wine.
#
# Left out, as they test POSIX behaviour through POSIX calls of their own (make test-windows's
# end-to-end run covers what they cover for veyra.exe, the session lock among it):
# system_test.cpp (core-dump limits and the dumpable mark, fork), persistor_test.cpp (commands
# racing in forked processes), plugin_context_test.cpp (a server on POSIX sockets, fork),
# timefmt_test.cpp (local zones named the IANA way in TZ, which the Windows side does not read;
# tests/windows/zone_test.cpp shows veyra.exe naming the zones wine gives it as Linux does).
set(VEYRA_WINDOWS_LEFT_OUT_TESTS system_test.cpp persistor_test.cpp plugin_context_test.cpp
  timefmt_test.cpp)
# GCC 12's C++23 headers define std::type_info::operator== inline, and unoptimised test code
# keeps a copy that then meets the one in MinGW's static libstdc++ (the same function); the
# linker takes the first.
set(VEYRA_WINDOWS_TEST_LINK -Wl,--allow-multiple-definition)

function(veyra_windows_tests)
  foreach(area framework/common framework/common/url framework/ondrela framework/ondrela/terminal
      framework/i18n framework/commandline framework/ondrela/configuration framework/plugin)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/${area} ${CMAKE_BINARY_DIR}/tests/${area})
  endforeach()
  # For the Linux tree's tests of veyra.exe (tests/windows): a CA into a store and out.
  add_executable(cert-store ${CMAKE_SOURCE_DIR}/tests/windows/cert_store.cpp)
  set_target_properties(cert-store PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/windows)
  target_link_libraries(cert-store PRIVATE crypt32)
  # And a program started with UTF-16 text that Linux cannot give (a lone surrogate).
  add_executable(wide-run ${CMAKE_SOURCE_DIR}/tests/windows/wide_run.cpp)
  set_target_properties(wide-run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/windows)
  # And a program on the named pipe of an MSYS terminal.
  add_executable(pty-pipe ${CMAKE_SOURCE_DIR}/tests/windows/pty_pipe.cpp)
  set_target_properties(pty-pipe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/windows)
  # And one that holds a file open, as an editor or a virus scanner may.
  add_executable(hold-open ${CMAKE_SOURCE_DIR}/tests/windows/hold_open.cpp)
  set_target_properties(hold-open PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/windows)
endfunction()
