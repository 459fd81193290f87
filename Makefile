# The commands of the README: `make` (builds), `make run` and `make test`. Each installs what it
# needs first: building and running need the run set of scripts/install-deps.sh, the tests its
# test set.
BUILD ?= build
JOBS ?= $(shell nproc)
# `make fuzz`: the libFuzzer targets, built with clang in their own folder, FUZZ_SECONDS each.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: build run test deps deps-test bench fuzz clean install package

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	./scripts/install-deps.sh run

deps-test:
	./scripts/install-deps.sh test

# The window where there is a display, the engine alone where there is none.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./$(BUILD)/vorsend; else ./$(BUILD)/vorsendd; fi

# The test set first, so that the build that follows has GoogleTest and builds the tests.
test: deps-test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The peers (vsftpd, pure-ftpd) are unpacked from their Debian packages into $(BUILD)/bench-peers,
# never installed as system packages; vorsend-bench runs them from there.
bench: deps-test
	$(MAKE) build
	./scripts/fetch-bench-peers.sh $(BUILD)/bench-peers
	./$(BUILD)/vorsend-bench $(BENCH_ARGS)
	./$(BUILD)/vorsend-window-bench $(WINDOW_BENCH_ARGS)

# `make install` puts everything under PREFIX (default /usr/local), below DESTDIR when given.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

# `make package` builds the Debian packages vorsendd and vorsend with debhelper (debian/) and moves
# what dpkg-buildpackage writes beside the source tree into $(PACKAGES). ARCH=arm64 (or another
# Debian architecture) cross-builds them for that architecture, with its cross toolchain and its
# build dependencies (install-deps.sh package ARCH), the tests left out.
PACKAGES ?= $(BUILD)/debian-packages
ARCH ?= $(shell dpkg --print-architecture)
HOST_ARCH := $(shell dpkg --print-architecture)
CROSS_FLAGS = $(if $(filter $(HOST_ARCH),$(ARCH)),,-a$(ARCH) --build-profiles=cross,nocheck)
package:
	./scripts/install-deps.sh package $(filter-out $(HOST_ARCH),$(ARCH))
	dpkg-buildpackage -b -us -uc -J$(JOBS) $(CROSS_FLAGS)
	mkdir -p $(PACKAGES)
	version=$$(dpkg-parsechangelog -SVersion) && \
	  mv ../vorsendd_$${version}_$(ARCH).deb ../vorsend_$${version}_$(ARCH).deb \
	     ../vorsend_$${version}_$(ARCH).buildinfo ../vorsend_$${version}_$(ARCH).changes \
	     ../vorsend*-dbgsym_$${version}_$(ARCH).*deb $(PACKAGES)/
	@ls -1 $(PACKAGES)/*_$(ARCH).deb

fuzz: deps-test
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DVORSEND_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	./fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The build folders, and what dpkg-buildpackage leaves in debian/.
clean:
	rm -rf build build-* obj-*
	rm -rf debian/.debhelper debian/tmp debian/vorsend debian/vorsendd debian/files \
	  debian/debhelper-build-stamp debian/*.substvars debian/*.debhelper debian/*.debhelper.log
