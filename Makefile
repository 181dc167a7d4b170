# The two entry points of the README: `make run` and `make test`.
# `make sanitize` builds and tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, `make tsan` under ThreadSanitizer (run it before
# you stop), `make check-layering` checks the layers. Each sanitizer has its
# own build folder inside the clone. `make fuzz` builds the libFuzzer targets
# with clang in build-fuzz and runs each for FUZZ_SECONDS; `make fuzz-smoke`
# runs each for 10 s.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Line tables only and -O1: quicker to build, still readable reports.
SANITIZER_FLAGS = -DQUILLO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" $(CMAKE_FLAGS)
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 600

.PHONY: setup configure build run test bench clean check-layering sanitize tsan fuzz-build fuzz fuzz-smoke

setup:
	./scripts/setup

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/App/quillo $(ARGS)

test: build
	cd $(BUILD_DIR) && $(CTEST)

check-layering: setup
	./scripts/check-layering

sanitize: setup
	cmake -S . -B $(ASAN_DIR) -G Ninja -DQUILLO_SANITIZE=address,undefined $(SANITIZER_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:$(ASAN_OPTIONS) \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/sanitizers/lsan.supp:$(LSAN_OPTIONS) \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:$(UBSAN_OPTIONS) \
	  $(CTEST)

tsan: setup
	cmake -S . -B $(TSAN_DIR) -G Ninja -DQUILLO_SANITIZE=thread $(SANITIZER_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/sanitizers/tsan.supp:$(TSAN_OPTIONS) \
	  $(CTEST)

fuzz-build: setup
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang-15 -DCMAKE_CXX_COMPILER=clang++-15 \
	  -DQUILLO_FUZZ=ON -DQUILLO_BUILD_TESTS=OFF $(SANITIZER_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	./tests/fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	./tests/fuzz/run $(FUZZ_DIR) 10

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR)
