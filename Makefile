# Front door: `make run` and `make test` install what is missing, build and go.
BUILD_DIR   ?= build
BENCH_DIR   ?= build-bench
RELEASE_DIR ?= build-release
TSAN_DIR    ?= build-tsan
CMAKE_FLAGS ?=

.PHONY: all deps configure build release run test tsan bench screenshots format clean driver-package

all: build

deps:
	@scripts/deps.sh

# The test tree carries AddressSanitizer and UBSan; `build` means this tree.
$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DZUVIO_SANITIZE=ON $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

# The programs users run (also while gaming): optimized, no sanitizers, no test suite.
release: deps
	@CMAKE_FLAGS="$(CMAKE_FLAGS)" scripts/build-release.sh $(RELEASE_DIR)

run: release
	@scripts/run.sh $(RELEASE_DIR)

test: build
	@RELEASE_DIR=$(RELEASE_DIR) scripts/test.sh $(BUILD_DIR)

# ThreadSanitizer tree of the stress tests: built alone, run for longer than `make test` does.
tsan: deps
	@scripts/stress-tsan.sh $(TSAN_DIR) $${ZUVIO_STRESS_SECONDS:-20}

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUVIO_TESTS=OFF -DZUVIO_BENCH=ON
	cmake --build $(BENCH_DIR)
	@scripts/bench.sh $(BENCH_DIR)

# The pages as users see them, in both languages and two window sizes, as PNG files.
screenshots: release
	@scripts/screenshots.sh $(RELEASE_DIR) $(RELEASE_DIR)/screenshots

# The cable driver's installation package, test-signed with a certificate made at build
# time (README, "The cable driver (Windows)" says what remains to do on Windows).
driver-package: deps
	@scripts/test.d/driver-package.sh $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(RELEASE_DIR) $(TSAN_DIR)
