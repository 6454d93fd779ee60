# The front door: `make test` and `make demo` set up everything they need on a fresh Debian machine.
# BUILD_TYPE=Release (the default: optimised, no debug sections) or Debug; `make debug` builds a
# Debug tree in build-debug/.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Most tests wait on processes and sockets, not on the processor: run three per core.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))

.PHONY: all deps configure build debug test demo bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

debug:
	@$(MAKE) --no-print-directory build BUILD_DIR=build-debug BUILD_TYPE=Debug

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

# The benchmark table (never a test): each command against its yardstick, in the same run.
bench: build
	@bash bench/run $(BUILD_DIR)

demo: build
	@bash scripts/demo $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-debug
