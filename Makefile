# Front door: `make run` and `make test` install what is missing, build and go.
BUILD_DIR   ?= build
BENCH_DIR   ?= build-bench
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench format clean

all: build

deps:
	@scripts/deps.sh

# The everyday build carries AddressSanitizer and UBSan so `run` and `test` share one tree.
$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DZUVIO_SANITIZE=ON $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

run: build
	@scripts/run.sh $(BUILD_DIR)

test: build
	@scripts/test.sh $(BUILD_DIR)

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUVIO_TESTS=OFF -DZUVIO_BENCH=ON
	cmake --build $(BENCH_DIR)
	@scripts/bench.sh $(BENCH_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR)
