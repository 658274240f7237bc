# Torvex: build, run and test.
#   make run    set up, build and start the program on the simulated tuner
#   make test   set up, build and run every test (plain and sanitizer builds)
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
# Developer builds treat every warning as an error; a plain cmake does not.
WERROR ?= -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

.PHONY: all setup build run test test-plain test-asan test-tsan bench fuzz clean

all: build

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-sim $(BUILD)

test: test-plain test-asan

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVEX_SANITIZE=ON -DTORVEX_BENCH=OFF $(WERROR) $(CMAKE_FLAGS)

test-asan: setup $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 900

TSAN_BUILD ?= build-tsan
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_TSAN=ON -DTORVEX_BENCH=OFF $(WERROR) $(CMAKE_FLAGS)

# ThreadSanitizer over the core suite: device threads, processing thread,
# posted calls and the locks. The Qt window tests are left out: Qt itself is
# not built for ThreadSanitizer, so its own thread pool reports false races.
test-tsan: setup $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -E '^gui_'

bench: build
	@scripts/bench $(BUILD)

fuzz: setup
	@scripts/fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz build-release-gcc build-release-clang
