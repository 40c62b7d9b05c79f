# Front door: `make` builds, `make test` runs every test, `make demo` runs the
# door on a sample BBS.
# The sub-makes CMake runs would otherwise announce every directory.
MAKEFLAGS += --no-print-directory
PRESET ?= default
BUILD  := build
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

PROGRAMS := vouchln vouchset vouchrec SLMAIL
PACKAGES := cmake g++ make libgtest-dev libncurses-dev tmux python3 msmtp python3-aiosmtpd ser2net \
            python3-serial
FUZZ_PACKAGES := clang libclang-rt-14-dev
DEB_PACKAGES := build-essential debhelper dpkg-dev lintian
DEB_DIR := build-deb

.PHONY: all build programs deps test test-asan test-no-simd demo bench fuzz install deb format clean

all: build

build:
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

# Only the three programs, not the tests: what the demo and install need.
programs:
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS) --target $(PROGRAMS)

# Installs only what is missing, so a ready machine pays nothing.
deps:
	@missing=""; for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

test: deps build
	ctest --preset $(PRESET) -j $(JOBS)

test-asan: deps
	cmake --preset asan-ubsan >/dev/null
	cmake --build --preset asan-ubsan -j $(JOBS)
	ctest --preset asan-ubsan -j $(JOBS)

# The same tests with the list scanners' SSE2 paths left out, so the
# portable ones stay compiled and correct.
test-no-simd: deps
	cmake --preset no-simd >/dev/null
	cmake --build --preset no-simd -j $(JOBS)
	ctest --preset no-simd -j $(JOBS)

demo: deps programs
	@bash tools/demo.sh

bench: deps build
	@bash bench/run.sh

fuzz:
	@$(MAKE) --no-print-directory deps EXTRA_PACKAGES="$(FUZZ_PACKAGES)"
	@bash fuzz/run.sh $(FUZZ_SECONDS)

install: programs
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package in build-deb/, then the check of what it holds.
# DEB_BUILD_OPTIONS=nocheck leaves the tests out of the package build.
deb:
	@$(MAKE) --no-print-directory deps EXTRA_PACKAGES="$(DEB_PACKAGES)"
	@bash tools/make-deb.sh $(DEB_DIR) $(JOBS)
	@bash tests/deb/check.sh $(DEB_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-debug build-asan build-no-simd build-fuzz build-deb
