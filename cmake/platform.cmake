# The platform choices of the build, all of them: which files of the system seam
# (framework/common/system/) are compiled, which backend looks names up and which keeps the
# trusted certificates, which libraries come from where, how programs are hardened and linked,
# and which suites the tree runs. Every CMakeLists.txt reads the variables set here and asks no
# other question about the system it builds for. A Linux of any processor (x86-64, or ARM with
# cmake/aarch64-linux-gnu.cmake) is "posix"; cmake/mingw-w64.cmake gives "windows".
#
# VEYRA_PLATFORM      posix | windows: the folder of the seam's system files.
# VEYRA_RESOLVER      cares (c-ares, which keeps the C library's name service out of the plugin)
#                     | system (the system's resolver: Debian has no c-ares for MinGW).
# VEYRA_TRUST_STORE   files (trust lives in the files and folders OpenSSL reads)
#                     | system (the system's own stores as well: Windows' ROOT and CA).
# VEYRA_SYSTEM_SOURCES, VEYRA_SYSTEM_LIBRARIES   the seam's sources (relative to
#                     framework/common/) and the system libraries they call.
# VEYRA_LOOKUP_SOURCES the HTTP client's lookup for the resolver (relative to
#                     framework/common/http/).
# VEYRA_STATIC_PIE    ON where the plugin is one static position-independent program linked
#                     here (veyra_link_static); OFF where the toolchain links every program
#                     static already.
# VEYRA_LINK_RELR     ON where the static plugin's start-up relocations are packed (RELR):
#                     x86-64, whose binutils 2.40 packs them (for aarch64 it ignores the option).
# VEYRA_FORTIFY_UNLESS_SANITIZED  the _FORTIFY_SOURCE option the root gives when no sanitizer
#                     replaces it (empty where the platform file gives its own).
# VEYRA_PCH_TEST_OPTIONS          options of the test programs' precompiled header.
# VEYRA_TEST_LEFT_OUT, VEYRA_TEST_LINK_OPTIONS    test sources that exercise another system
#                     itself, and link options of every test program.
# VEYRA_CONFIGURATION_PLATFORM_TESTS, VEYRA_COMMON_PLATFORM_TESTS  the configuration and
#                     common suites' tests of this system alone.
# VEYRA_AREAS_LEFT_OUT areas (CMakeLists.txt's VEYRA_AREAS) this tree does not build.
# VEYRA_SUITES        all (every suite, the end-to-end ones included) | in-process (the suites
#                     that run in-process, through veyra_in_process_tests()) | emulated (the
#                     suites of the areas and the fuzz replays, run under qemu; the end-to-end
#                     suite runs in this machine's own tree with the tree's plugin).
# veyra_plugin_image(TARGET)      what the platform adds to the plugin's image once linked
#                     (Windows: the load configuration's DLL search).

if(WIN32)
  set(VEYRA_PLATFORM windows)
  set(VEYRA_RESOLVER system)
  set(VEYRA_TRUST_STORE system)
else()
  set(VEYRA_PLATFORM posix)
  set(VEYRA_RESOLVER cares)
  set(VEYRA_TRUST_STORE files)
endif()

# The seam: its portable files, compiled on every system, then one file per concern of the
# platform's folder.
set(VEYRA_SYSTEM_SOURCES system/seams.cpp system/rules.cpp system/windows_zones.cpp)
foreach(concern env process files net time console)
  list(APPEND VEYRA_SYSTEM_SOURCES system/${VEYRA_PLATFORM}/${concern}.cpp)
endforeach()
# What only the emulator's servers call, in the same library (a program that never calls it
# links none of it).
list(APPEND VEYRA_SYSTEM_SOURCES system/${VEYRA_PLATFORM}/parent.cpp)
if(VEYRA_PLATFORM STREQUAL "windows")
  list(APPEND VEYRA_SYSTEM_SOURCES system/windows/utf16.cpp system/windows/security.cpp)
  set(VEYRA_SYSTEM_LIBRARIES ws2_32 bcrypt crypt32 advapi32)
else()
  set(VEYRA_SYSTEM_LIBRARIES)
endif()
if(VEYRA_TRUST_STORE STREQUAL "system")
  list(APPEND VEYRA_SYSTEM_SOURCES system/windows/trust.cpp)
else()
  list(APPEND VEYRA_SYSTEM_SOURCES system/posix/trust.cpp)
endif()
if(VEYRA_RESOLVER STREQUAL "system")
  list(APPEND VEYRA_SYSTEM_SOURCES system/windows/resolver.cpp)
  set(VEYRA_LOOKUP_SOURCES lookup_system.cpp)
else()
  set(VEYRA_LOOKUP_SOURCES lookup_cares.cpp)
endif()

if(VEYRA_PLATFORM STREQUAL "windows")
  # The Windows tree's libraries and hardening, its wine helpers and its suites.
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
  set(VEYRA_STATIC_PIE OFF)
  set(VEYRA_FORTIFY_UNLESS_SANITIZED)
  set(VEYRA_PCH_TEST_OPTIONS)
  set(VEYRA_TEST_LEFT_OUT ${VEYRA_WINDOWS_LEFT_OUT_TESTS})
  set(VEYRA_TEST_LINK_OPTIONS ${VEYRA_WINDOWS_TEST_LINK})
  set(VEYRA_CONFIGURATION_PLATFORM_TESTS windows_protection_test.cpp)
  set(VEYRA_COMMON_PLATFORM_TESTS windows_system_test.cpp)
  # The emulator, the test host and the end-to-end tests run on Linux.
  set(VEYRA_AREAS_LEFT_OUT emulator host)
  set(VEYRA_SUITES in-process)
  macro(veyra_in_process_tests)
    veyra_windows_tests()
  endmacro()
  # Its load configuration: imported DLLs from System32 alone.
  macro(veyra_plugin_image target)
    veyra_windows_plugin(${target})
  endmacro()
else()
  # Hardening for everything compiled here, Debian's set: every program is position-independent
  # (its code and data get a random address), stacks carry canaries and probe large frames,
  # indirect branches are checked where the processor can, relocations are read-only after start
  # (-z relro -z now) and no stack is executable. _FORTIFY_SOURCE checks buffer sizes at run
  # time; it needs optimisation, so Debug trees and the unoptimised test code go without it, and
  # so does the sanitizer tree, whose checks replace it.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  # Checked indirect branches: CET on x86-64; on 64-bit ARM, signed return addresses (PAC) and
  # marked branch targets (BTI).
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    add_compile_options(-mbranch-protection=standard)
  else()
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(-Wl,-z,relro,-z,now -Wl,-z,noexecstack)
  # Every function and object in a section of its own, so that the static plugin's link keeps
  # only what is reached (veyra_link_static: --gc-sections); its OpenSSL is compiled so too.
  add_compile_options(-ffunction-sections -fdata-sections)
  set(VEYRA_FORTIFY "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>")
  set(VEYRA_FORTIFY_UNLESS_SANITIZED ${VEYRA_FORTIFY})
  set(VEYRA_STATIC_PIE ON)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(VEYRA_LINK_RELR ON)
  else()
    set(VEYRA_LINK_RELR OFF)
  endif()
  # The test programs are compiled as executables (-fPIE), not as library objects.
  set(VEYRA_PCH_TEST_OPTIONS -fPIE)
  set(VEYRA_TEST_LEFT_OUT)
  set(VEYRA_TEST_LINK_OPTIONS)
  set(VEYRA_CONFIGURATION_PLATFORM_TESTS)
  set(VEYRA_COMMON_PLATFORM_TESTS)
  set(VEYRA_AREAS_LEFT_OUT)
  macro(veyra_plugin_image target)
  endmacro()
  if(CMAKE_CROSSCOMPILING)
    # The ARM Linux tree (cmake/aarch64-linux-gnu.cmake): its libraries built by our scripts,
    # and its suites run in-process under qemu.
    set(VEYRA_SUITES emulated)
    include(${CMAKE_CURRENT_LIST_DIR}/arm64.cmake)
  else()
    set(VEYRA_SUITES all)

    # The libraries, from Debian's packages.
    find_package(PkgConfig REQUIRED)
    find_package(OpenSSL 3 REQUIRED)
    find_package(nlohmann_json 3 REQUIRED)
    find_package(fmt REQUIRED)
    find_package(ZLIB REQUIRED)
    find_package(Threads REQUIRED)
    find_package(GTest REQUIRED)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    # Boost.Beast and Boost.Asio (header-only) for the HTTP client; only its one source includes
    # them.
    find_path(VEYRA_BEAST_INCLUDE_DIR boost/beast/http.hpp REQUIRED)
  endif()
endif()

if(VEYRA_RESOLVER STREQUAL "cares")
  find_library(VEYRA_LIBCARES_A NAMES libcares.a REQUIRED)
  find_library(VEYRA_LIBCARES NAMES cares REQUIRED)
  find_path(VEYRA_CARES_INCLUDE_DIR ares.h REQUIRED)
endif()
