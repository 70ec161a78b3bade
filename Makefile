# orvkit: the two commands are `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
CMAKE_FLAGS ?=

PREFIX ?= /usr/local

# The Debian packages that building the library and the example program need (`make run`,
# `make install`). Qt's tools and QScintilla serve the Designer plugin and the workbench;
# fonts-liberation gives the screen's fallback face "Courier New" a monospaced font.
BUILD_DEPS := build-essential cmake ninja-build pkg-config \
        qt6-base-dev qt6-base-dev-tools qt6-tools-dev libqt6opengl6-dev libgl-dev \
        libssl-dev libcurl4-openssl-dev libqscintilla2-qt6-dev fonts-liberation
# What the tests and benchmarks add: clang and its sanitizer runtimes, GoogleTest and Google
# Benchmark, the independent programs the tests talk to or make fixtures with, fonts, and
# an X server for the widget tests (with a session bus and the accessibility bus, through
# which the Designer test finds Designer's widgets).
TEST_DEPS := clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev openssl \
        fp-compiler python3-olefile libgsf-bin s3270 pr3287 hercules poppler-utils \
        fonts-dejavu-core xfonts-utils xvfb xdotool designer-qt6 chromium \
        dbus-daemon at-spi2-core locales
# The locales the suite also runs under: a decimal comma, and a capital of "i" that is not
# "I". Nothing the program stores, sends or compares may change with them.
TEST_LOCALES := de_DE.UTF-8 tr_TR.UTF-8
LOCALE_GEN ?= /etc/locale.gen

.PHONY: all deps deps-build deps-test deps-locales configure build run install test test-asan test-tsan bench clean

all: build

# Installs the packages of the list $(1) that are missing. Only root installs; anyone else
# is told which packages to install, and make stops before the build fails on them.
define install_missing
@if ! command -v dpkg-query >/dev/null; then \
  echo "No dpkg-query: not a Debian system, the package check is skipped."; exit 0; \
fi; \
missing=""; \
for p in $(1); do \
  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
done; \
if [ -z "$$missing" ]; then exit 0; fi; \
if [ "$$(id -u)" != 0 ]; then \
  echo "Missing Debian packages:$$missing" >&2; \
  echo "Install them as root (sudo apt-get install$$missing), then run make again." >&2; \
  exit 1; \
fi; \
echo "Installing:$$missing"; \
export DEBIAN_FRONTEND=noninteractive; \
apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing
endef

deps-build:
	$(call install_missing,$(BUILD_DEPS))

deps-test:
	$(call install_missing,$(BUILD_DEPS) $(TEST_DEPS))

# Generates the test locales that `locale -a` does not list yet (it spells them de_DE.utf8):
# root enables them in $(LOCALE_GEN) and runs locale-gen; anyone else is told to, and make
# stops.
deps-locales: deps-test
	@missing=""; \
	for l in $(TEST_LOCALES); do \
	  locale -a 2>/dev/null | tr -d '-' | grep -qixF "$$(echo $$l | tr -d '-')" || missing="$$missing $$l"; \
	done; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if ! command -v locale-gen >/dev/null; then \
	  echo "No locale-gen: not a Debian system, the locales$$missing are not generated."; exit 0; \
	fi; \
	if [ "$$(id -u)" != 0 ]; then \
	  echo "Missing locales:$$missing" >&2; \
	  echo "Generate them as root (enable them in $(LOCALE_GEN), run locale-gen), then run make again." >&2; \
	  exit 1; \
	fi; \
	echo "Generating locales:$$missing"; \
	for l in $$missing; do \
	  if grep -qE "^# *$$l UTF-8\s*$$" $(LOCALE_GEN) 2>/dev/null; then \
	    sed -i -E "s/^# *($$l UTF-8)\s*$$/\1/" $(LOCALE_GEN); \
	  elif ! grep -qE "^$$l UTF-8\s*$$" $(LOCALE_GEN) 2>/dev/null; then \
	    echo "$$l UTF-8" >> $(LOCALE_GEN); \
	  fi; \
	done; \
	locale-gen

deps: deps-test deps-locales

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DORV_BENCH=OFF $(CMAKE_FLAGS)

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The main job: the example 3270 session. Without ARGS it starts the bundled demo host on
# loopback and talks to it; ARGS="host:port" (or a connection string) uses a real host.
run: build
	$(BUILD)/examples/orvdemo $(ARGS)

# The library, its headers, the CMake package and orvkit.pc under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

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
