# The two commands a new machine needs:
#   make demo   installs what is missing, builds, and runs spectcmp on examples/
#   make test   installs what is missing, builds, and runs the test suite
# make screenshots draws the README's images anew.
# A plain `make` only builds (into build/), and installs nothing.

MAKEFLAGS += --no-print-directory

BUILD    ?= build
SANITIZE_BUILD ?= build-sanitize
DEBUG_BUILD ?= build-debug
FUZZ_BUILD ?= build-fuzz
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings are errors under CI (CI is set there), plain warnings elsewhere.
WERROR   := $(if $(CI),ON,OFF)
CMAKE_OPTIONS ?=
CMAKE_CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DSPECTCMP_WERROR=$(WERROR) \
  $(CMAKE_OPTIONS)

# Debian packages the build needs, and those each named target adds.
PACKAGES := gcc g++ cmake make pkg-config libsndfile1-dev
# The browser test of the report page needs Chromium and Node.js; the
# machine's own node is used where there is one.
NODE_PACKAGES := $(if $(shell command -v node),,nodejs npm)
TEST_PACKAGES  := chromium $(NODE_PACKAGES) libgtest-dev valgrind libxml2-utils librsvg2-bin python3 python3-mypy \
  python3-pytest python3-numpy
BENCH_PACKAGES := libbenchmark-dev
FUZZ_PACKAGES  := clang libclang-rt-dev
PACKAGE_PACKAGES := dpkg-dev
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Debian's folder for this machine's libraries (lib/x86_64-linux-gnu).
MULTIARCH := $(shell gcc -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)

.PHONY: all build deps demo screenshots test test-debug browser-driver bench fuzz package package-test clean

all: build

build:
	@$(CMAKE_CONFIGURE) > $(BUILD).configure.log || { cat $(BUILD).configure.log; exit 1; }
	@cmake --build $(BUILD) -j $(JOBS)

# Installs the Debian packages that are missing (the named targets below
# call it; a plain build never does).
deps:
	@missing=""; \
	for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

demo: deps
	@$(MAKE) build CMAKE_OPTIONS="-DBUILD_TESTING=OFF $(CMAKE_OPTIONS)"
	@sh examples/demo.sh $(BUILD)

# The README's images, drawn anew from files generated into a temporary
# folder (rsvg-convert turns the SVG into PNG).
screenshots: EXTRA_PACKAGES = librsvg2-bin chromium $(NODE_PACKAGES)
screenshots: deps
	@$(MAKE) build CMAKE_OPTIONS="-DBUILD_TESTING=OFF $(CMAKE_OPTIONS)"
	@cmake --build $(BUILD) -j $(JOBS) --target spectcmp_write_long_run
	@$(MAKE) browser-driver
	@sh examples/screenshots.sh $(BUILD)

# The suite runs twice: on the release build (with the valgrind runs), and on
# a build with AddressSanitizer and UndefinedBehaviorSanitizer, where any
# report fails the run. Then the agreement tests (the kernels against the
# reference form, and the two binaries end to end, each vector path the
# processor has) run once more in a Debug build, where nothing is inlined.
test: EXTRA_PACKAGES = $(TEST_PACKAGES)
test: deps
	@$(MAKE) build CMAKE_OPTIONS="-DBUILD_TESTING=ON $(CMAKE_OPTIONS)"
	@$(MAKE) browser-driver
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@sh tests/skipped_reasons.sh $(BUILD)
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPECTCMP_SANITIZE=ON \
	  -DBUILD_TESTING=ON -DSPECTCMP_WERROR=$(WERROR) > $(SANITIZE_BUILD).configure.log \
	  || { cat $(SANITIZE_BUILD).configure.log; exit 1; }
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)
	@sh tests/skipped_reasons.sh $(SANITIZE_BUILD)
	@$(MAKE) test-debug

# The browser test's driver, puppeteer-core, installed with npm into the
# build folder (before ctest, so that no test reaches a network).
PUPPETEER := puppeteer-core@26.3.0
BROWSER_WORK = $(BUILD)/tests/browser
browser-driver:
	@if command -v npm > /dev/null && [ ! -d $(BROWSER_WORK)/node_modules/puppeteer-core ]; then \
	  mkdir -p $(BROWSER_WORK) && cd $(BROWSER_WORK) && \
	  npm install --no-save --no-package-lock --no-audit --no-fund --loglevel=error $(PUPPETEER) > npm.log 2>&1 \
	  || { cat npm.log; exit 1; }; \
	fi

# The agreement tests alone, in a Debug build (make test runs it too).
test-debug:
	@cmake -S . -B $(DEBUG_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DSPECTCMP_WERROR=$(WERROR) \
	  > $(DEBUG_BUILD).configure.log || { cat $(DEBUG_BUILD).configure.log; exit 1; }
	@cmake --build $(DEBUG_BUILD) -j $(JOBS) --target spectcmp spectcmp-reference spectcmp_agreement_tests
	cd $(DEBUG_BUILD) && ctest --output-on-failure -j $(JOBS) -L agreement
	@sh tests/skipped_reasons.sh $(DEBUG_BUILD)

# The default build against the read-and-print floor and the reference
# build, end to end on generated files (medians of RUNS alternating runs),
# spectcmp-batch with one job against one per processor, then
# micro-benchmarks of the per-block code.
RUNS ?= 5
bench: EXTRA_PACKAGES = $(BENCH_PACKAGES)
bench: deps
	@$(MAKE) build CMAKE_OPTIONS="-DSPECTCMP_BENCHMARKS=ON $(CMAKE_OPTIONS)"
	$(BUILD)/bench/spectcmp_end_to_end_bench $(BUILD)/spectcmp $(BUILD)/spectcmp-reference \
	  $(BUILD)/bench/spectcmp_read_floor $(BUILD)/spectcmp-plot $(RUNS)
	$(BUILD)/bench/spectcmp_batch_bench $(BUILD)/spectcmp-batch $(RUNS)
	$(BUILD)/bench/spectcmp_micro_bench

# The Debian packages in $(BUILD) (spectcmp, libspectcmp1, libspectcmp-dev,
# python3-spectcmp), and a check that installs them into this machine, runs
# what they install and removes them (needs root or sudo).
package: EXTRA_PACKAGES = $(PACKAGE_PACKAGES)
package: deps
	@$(MAKE) build CMAKE_OPTIONS="-DSPECTCMP_PACKAGING=ON -DCMAKE_INSTALL_LIBDIR=lib/$(MULTIARCH) $(CMAKE_OPTIONS)"
	cd $(BUILD) && cpack -G DEB

newest = $$(ls -t $(BUILD)/$(1)_*.deb | head -n 1)
package-test: package
	sh tests/package_test.sh $(call newest,spectcmp) $(BUILD)/spectcmp \
	  $(call newest,libspectcmp1) $(call newest,libspectcmp-dev) $(call newest,python3-spectcmp)

# libFuzzer on the comparison for FUZZ_SECONDS (60 by default), seeded with
# small files of several formats; the corpus grows in $(FUZZ_BUILD)/corpus.
FUZZ_SECONDS ?= 60
fuzz: EXTRA_PACKAGES = $(FUZZ_PACKAGES)
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSPECTCMP_FUZZ=ON -DBUILD_TESTING=OFF -DSPECTCMP_WERROR=$(WERROR) > $(FUZZ_BUILD).configure.log \
	  || { cat $(FUZZ_BUILD).configure.log; exit 1; }
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target spectcmp_fuzz spectcmp_fuzz_seeds
	mkdir -p $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz/spectcmp_fuzz_seeds $(FUZZ_BUILD)/seeds
	cd $(FUZZ_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ./fuzz/spectcmp_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -print_final_stats=1 corpus seeds

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(DEBUG_BUILD) $(FUZZ_BUILD) *.configure.log
