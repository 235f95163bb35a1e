# Top-level commands over CMake.
#   make          say which packages are missing, build (build/)
#   make check    install missing packages, build, run every test (plus the sanitizer build)
#   make demo     install missing packages, build, open the sample page in nphost
#   make bench    build and run the benchmarks
#   make fuzz     build the fuzz targets with clang and run each for a bounded time
#   make install  PREFIX=/usr/local
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)

.PHONY: all deps deps-check configure check check-main check-asan demo bench fuzz install clean

# A build directory counts as configured once CMake has written its build files there. A
# configure that fails leaves none, and its cache is dropped, so the next make configures
# afresh; so is a cache made for another generator.
#   $(call configure-dir,DIR,CMAKE ARGUMENTS[,ENVIRONMENT])
GENFILE := $(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile)
define configure-dir
	@if [ ! -f $(1)/$(GENFILE) ]; then \
	  if [ -f $(1)/CMakeCache.txt ] && \
	     ! grep -qx 'CMAKE_GENERATOR:INTERNAL=$(GENERATOR)' $(1)/CMakeCache.txt; then \
	    rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	  fi; \
	  if ! $(3) cmake -S . -B $(1) -G "$(GENERATOR)" $(2); then \
	    rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	    echo "make: configuring $(1) failed (see above); make deps installs missing packages"; \
	    exit 1; \
	  fi; \
	fi
endef

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure: deps-check
	$(call configure-dir,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

deps:
	@scripts/deps.sh

# Only says what is missing; make deps installs it.
deps-check:
	@scripts/deps.sh --check

check: deps
	@$(MAKE) --no-print-directory check-asan
	@$(MAKE) --no-print-directory check-main

check-main: all
	cd $(BUILD) && ctest $(CTEST_FLAGS)

check-asan:
	$(call configure-dir,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_BENCH=OFF)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_FLAGS)

demo: deps all
	@scripts/demo.sh $(BUILD)

bench: all
	@scripts/bench.sh $(BUILD)

fuzz: deps
	@command -v clang++ >/dev/null || \
	  { echo "make: clang++ not found: install the Debian package clang (make deps)"; exit 1; }
	$(call configure-dir,$(FUZZ_BUILD),-DCMAKE_BUILD_TYPE=Debug -DQEL_FUZZ=ON -DQEL_BENCH=OFF \
	  -DBUILD_TESTING=OFF,CC=clang CXX=clang++)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
