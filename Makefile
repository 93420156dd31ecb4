BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench format clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD_DIR)

# Only the application: the tests and benchmarks are more than half of the build.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvane
	$(BUILD_DIR)/orvane

bench: build
	bash scripts/run-bench.sh $(BUILD_DIR)

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
