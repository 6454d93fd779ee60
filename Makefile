# The front door: `make test` and `make demo` set up everything they need on a fresh Debian machine.
# BUILD_TYPE=Release (the default: optimised, no debug sections) or Debug; `make debug` builds a
# Debug tree in build-debug/.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Most tests wait on processes and sockets, not on the processor: run three per core.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))

# make check: the sanitizer tree (build-asan/, Clang) and its whole suite, the ThreadSanitizer
# tree (build-tsan/, GCC) and its whole suite, then every fuzz target for a fixed number of
# executions from a fixed seed in the libFuzzer tree (build-fuzz/, Clang): the same work and
# the same verdict on every machine. FUZZ_SCALE multiplies the numbers of executions (those of
# scripts/fuzz). make fuzz-hunt: every target for FUZZ_SECONDS each with a new seed, keeping
# what it finds in build-fuzz/fuzz-corpus/ for the next hunt.
SANITIZE_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_SCALE ?= 1
FUZZ_SECONDS ?= 60
SANITIZE_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEYRA_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++-16
# A finding stops the program with a stack; ctest then reports the test as failed.
SANITIZE_ENV = ASAN_OPTIONS=strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
TSAN_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEYRA_TSAN=ON -DCMAKE_CXX_COMPILER=g++-12
# A race fails the test (exit status 66) with both stacks; tests/tsan_suppressions.cpp says
# which reports of the uninstrumented OpenSSL are dropped, and why.
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: all deps configure build debug test demo bench clean check sanitize tsan fuzz fuzz-hunt fuzz-build dist dist-linux

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

debug:
	@$(MAKE) --no-print-directory build BUILD_DIR=build-debug BUILD_TYPE=Debug

# Each skipped test is listed with its reason after the run (scripts/skipped).
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS); status=$$?; \
	  bash "$(CURDIR)/scripts/skipped" . ; exit $$status

# The benchmark tables (never a test): local commands against their yardsticks, round trips
# through delay relays, parallel commands; written to bench/RESULTS.md and printed.
bench: build
	@bash bench/run $(BUILD_DIR)

# make dist: the published files in dist/ (the plugin as veyra-VERSION-linux-amd64,
# veyra-VERSION-windows-amd64.exe and veyra-VERSION-linux-arm64, and SHA256SUMS), from the
# Release trees; the Windows file needs what make windows installs (MinGW-w64, wine), the ARM
# file what make arm64 installs (the aarch64 cross compiler). make dist-linux: the x86-64 Linux
# file alone.
dist: configure windows arm64
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target veyra
	@bash scripts/dist $(BUILD_DIR) $(WINDOWS_DIR) $(ARM64_DIR)

dist-linux: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target veyra
	@bash scripts/dist $(BUILD_DIR) "" ""

check: sanitize tsan fuzz

sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) $(SANITIZE_CMAKE) >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(TEST_JOBS); status=$$?; \
	  bash "$(CURDIR)/scripts/skipped" . ; exit $$status

tsan: deps
	@cmake -S . -B $(TSAN_DIR) $(TSAN_CMAKE) >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	@cd $(TSAN_DIR) && $(TSAN_ENV) ctest --output-on-failure -j $(TEST_JOBS); status=$$?; \
	  bash "$(CURDIR)/scripts/skipped" . ; exit $$status

fuzz-build: deps
	@cmake -S . -B $(FUZZ_DIR) $(SANITIZE_CMAKE) -DVEYRA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target veyra_fuzzers

fuzz: fuzz-build
	@$(SANITIZE_ENV) bash scripts/fuzz $(FUZZ_DIR) runs $(FUZZ_SCALE)

fuzz-hunt: fuzz-build
	@$(SANITIZE_ENV) bash scripts/fuzz $(FUZZ_DIR) hunt $(FUZZ_SECONDS)

demo: build
	@bash scripts/demo $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-debug $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR)

# Windows: build-windows/veyra.exe for 64-bit Windows, cross-built here with MinGW-w64 against
# the plugin's own OpenSSL (scripts/build-openssl mingw, built once per user cache); test-windows
# runs its suites under wine (see the README's Windows section).
WINDOWS_DIR ?= build-windows
WINDOWS_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

.PHONY: windows windows-deps test-windows clean-windows

windows-deps: deps
	@bash scripts/install-deps-windows

windows: windows-deps
	@openssl_root=$$(JOBS=$(JOBS) bash scripts/build-openssl mingw) && \
	  cmake -S . -B $(WINDOWS_DIR) $(WINDOWS_CMAKE) -DVEYRA_OPENSSL_ROOT=$$openssl_root >/dev/null
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)

# The Windows plugin's checks: its import table and the same bytes as build/veyra (from the
# Linux tree), then the suites built for Windows under wine (ctest in build-windows/).
WINDOWS_CHECK_ENV = VEYRA_WINDOWS_EXE=$(CURDIR)/$(WINDOWS_DIR)/veyra.exe \
  VEYRA_E2E_PLUGIN=$(CURDIR)/$(WINDOWS_DIR)/veyra-under-wine \
  VEYRA_WINE=$(CURDIR)/$(WINDOWS_DIR)/wine-in-prefix \
  VEYRA_WINDOWS_CERT_STORE=$(CURDIR)/$(WINDOWS_DIR)/tests/windows/cert-store.exe \
  VEYRA_WINDOWS_WIDE_RUN=$(CURDIR)/$(WINDOWS_DIR)/tests/windows/wide-run.exe \
  VEYRA_WINDOWS_PTY_PIPE=$(CURDIR)/$(WINDOWS_DIR)/tests/windows/pty-pipe.exe \
  VEYRA_WINDOWS_HOLD_OPEN=$(CURDIR)/$(WINDOWS_DIR)/tests/windows/hold-open.exe

# Tests that cannot hold for the Windows plugin, with the reason for each.
WINDOWS_LEFT_OUT = $$(sed -n 's/^\([A-Za-z][^ ]*\) .*/\1/p' $(CURDIR)/tests/windows/not-on-windows.txt | paste -sd'|')

# The suites under wine run one test per core, not three: every wine program is served by the
# one wineserver of the prefix, and with three tests per core a program now and then lost its
# output or did not end after it.
test-windows: windows build
	@$(WINDOWS_CHECK_ENV) $(BUILD_DIR)/tests/windows/windows_test --gtest_brief=1
	@cd $(WINDOWS_DIR) && ctest --output-on-failure -j $(JOBS) -E "^($(WINDOWS_LEFT_OUT))$$"
	@cd $(BUILD_DIR) && $(WINDOWS_CHECK_ENV) ctest --output-on-failure -j $(JOBS) \
	  -L '^e2e_test$$' -E "^($(WINDOWS_LEFT_OUT))$$"

clean-windows:
	rm -rf $(WINDOWS_DIR)

# 64-bit ARM Linux: build-arm64/veyra, the same static-pie plugin for aarch64, cross-built here
# with Debian's aarch64 GCC against its own OpenSSL, c-ares and zlib (scripts/build-openssl arm64,
# scripts/build-arm64-libs; built once per machine). test-arm64 builds the rest of that tree and
# runs its suites under qemu-aarch64-static (see the README's ARM section).
ARM64_DIR ?= build-arm64
ARM64_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake

.PHONY: arm64 arm64-deps arm64-configure test-arm64 clean-arm64

arm64-deps: deps
	@bash scripts/install-deps-arm64

arm64-configure: arm64-deps
	@openssl_root=$$(JOBS=$(JOBS) bash scripts/build-openssl arm64) && \
	  test_openssl=$$(JOBS=$(JOBS) bash scripts/build-openssl arm64-tests) && \
	  libs=$$(JOBS=$(JOBS) bash scripts/build-arm64-libs) && \
	  cmake -S . -B $(ARM64_DIR) $(ARM64_CMAKE) -DVEYRA_OPENSSL_ROOT=$$openssl_root \
	    -DVEYRA_ARM64_TEST_OPENSSL=$$test_openssl -DVEYRA_ARM64_LIBS=$$libs >/dev/null

arm64: arm64-configure
	@cmake --build $(ARM64_DIR) -j $(JOBS) --target veyra

# The ARM plugin's checks: the suites built for aarch64 under qemu (ctest in build-arm64/), then
# the end-to-end suite of the Linux tree with build-arm64/veyra installed, started under qemu.
ARM64_CHECK_ENV = VEYRA_E2E_PLUGIN=$(CURDIR)/$(ARM64_DIR)/veyra-under-qemu
# Tests that cannot hold under qemu, with the reason for each.
ARM64_LEFT_OUT = $$(sed -n 's/^\([A-Za-z][^ ]*\) .*/\1/p' $(CURDIR)/tests/arm64/not-on-arm64.txt | paste -sd'|')

test-arm64: arm64 build
	@cmake --build $(ARM64_DIR) -j $(JOBS)
	@cd $(ARM64_DIR) && ctest --output-on-failure -j $(TEST_JOBS) -E "^($(ARM64_LEFT_OUT))$$"
	@cd $(BUILD_DIR) && $(ARM64_CHECK_ENV) ctest --output-on-failure -j $(TEST_JOBS) \
	  -L '^e2e_test$$' -E "^($(ARM64_LEFT_OUT))$$"

clean-arm64:
	rm -rf $(ARM64_DIR)
