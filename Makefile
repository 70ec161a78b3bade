# orvkit: the two commands are `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
CMAKE_FLAGS ?=

# Every Debian package the build, the tests and the tools need.
DEPS := build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
        qt6-base-dev qt6-base-dev-tools qt6-tools-dev libqt6opengl6-dev libgl-dev \
        libgtest-dev libgmock-dev libbenchmark-dev \
        libssl-dev libcurl4-openssl-dev openssl \
        fp-compiler python3-olefile libgsf-bin s3270 pr3287 hercules \
        fonts-liberation fonts-dejavu-core xfonts-utils libqscintilla2-qt6-dev poppler-utils xvfb xdotool

.PHONY: all deps configure build run test test-asan test-tsan bench clean

all: build

deps:
	@missing=""; for p in $(DEPS); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The main job: the example 3270 session. Without ARGS it starts the bundled demo host on
# loopback and talks to it; ARGS="host:port" (or a connection string) uses a real host.
run: build
	$(BUILD)/examples/orvdemo $(ARGS)

# Unit, integration and fuzz tests under AddressSanitizer + UBSan, then the threaded
# tests under ThreadSanitizer.
test: deps test-asan test-tsan

test-asan:
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DORV_SANITIZE=address -DORV_FUZZ=ON -DORV_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-tsan:
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DORV_SANITIZE=thread -DORV_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORV_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*; do [ -x "$$b" ] && [ -f "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-bench
