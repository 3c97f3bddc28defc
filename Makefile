# The two commands a newcomer needs: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# A new build folder uses Ninja (it schedules ~100 targets' files across the cores better than
# recursive make); a folder made earlier keeps the generator it was made with.
GENERATOR := $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

.PHONY: all run test build deps deps-test configure bench fuzz clean

all: build

deps:
	@bash scripts/install_deps.sh

deps-test:
	@bash scripts/install_deps.sh --test

configure:
	@cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/tarvik

test: deps-test configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bash scripts/run_benchmarks.sh $(BUILD_DIR)

# Each fuzz target for FUZZ_SECONDS (default 60) in its own clang build folder.
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/run_fuzzers.sh $(CURDIR)/build-fuzz $(FUZZ_SECONDS)

clean:
	@rm -rf $(BUILD_DIR)
