# The two commands a new machine needs:
#   make demo   installs what is missing, builds, and runs spectcmp on examples/
#   make test   installs what is missing, builds, and runs the test suite
# make test-arm64 runs it on 64-bit Arm: cross-built, under qemu-user.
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
PACKAGES := gcc g++ cmake make pkg-config libsndfile1-dev libfftw3-dev
# The browser test of the report page needs Chromium and Node.js; the
# machine's own node is used where there is one.
NODE_PACKAGES := $(if $(shell command -v node),,nodejs npm)
# The suites of real round trips are made at run time with Debian's
# encoders (lame, vorbis-tools, opus-tools, flac) and sox. The tests of the
# CI recipes (examples/ci/) make a Slurm cluster of one node, and run
# gitlab-ci-local, which needs rsync and git.
CI_PACKAGES := slurmctld slurmd slurm-client munge rsync git
TEST_PACKAGES  := chromium $(NODE_PACKAGES) libgtest-dev valgrind libxml2-utils librsvg2-bin python3 python3-mypy \
  python3-pytest python3-numpy lame vorbis-tools opus-tools flac sox espeak-ng $(CI_PACKAGES)
BENCH_PACKAGES := libbenchmark-dev sox
FUZZ_PACKAGES  := clang libclang-rt-dev
PACKAGE_PACKAGES := dpkg-dev
PACKAGE_TEST_PACKAGES := lintian
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# This machine's own Debian architecture (amd64). Once another one is
# added (make test-arm64 adds arm64), an arm64 package answers for its bare
# name in dpkg-query too: deps asks for NAME:amd64 (or NAME:all), so that
# the machine's own packages are still installed.
DPKG_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
# Debian's folder for this machine's libraries (lib/x86_64-linux-gnu).
MULTIARCH := $(shell gcc -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)

.PHONY: all build deps demo screenshots test test-debug test-arm64 browser-driver ci-tools bench fuzz package package-test \
  clean

all: build

build:
	@$(CMAKE_CONFIGURE) > $(BUILD).configure.log || { cat $(BUILD).configure.log; exit 1; }
	@cmake --build $(BUILD) -j $(JOBS)

# Installs the Debian packages that are missing (the named targets below
# call it; a plain build never does). A name with an architecture
# (libsndfile1-dev:arm64) is that package; a bare one is this machine's.
# It never removes a package: with --no-remove apt refuses an install that
# would (g++-aarch64-linux-gnu conflicts with gcc-multilib), and the target
# then stops with status 2, naming what apt would have removed (from a
# simulation, which changes nothing).
APT_INSTALL = apt-get install -y -q --no-install-recommends --no-remove
deps:
	@missing=""; \
	for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  case $$p in *:*) q=$$p ;; *) q="$$p:$(DPKG_ARCH) $$p:all" ;; esac; \
	  dpkg-query -W -f='$${Status}\n' $$q 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -q || { echo "make deps: apt-get update failed" >&2; exit 2; }; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive $(APT_INSTALL) $$missing || { \
	    removed=$$(LC_ALL=C apt-get install -s -q --no-install-recommends $$missing 2>/dev/null \
	      | sed -n 's/^Remv \([^ ]*\).*/\1/p' | tr '\n' ' '); \
	    if [ -n "$$removed" ]; then \
	      echo "make deps: installing$$missing would remove $${removed% }, which apt was not allowed to do;" \
	        "nothing was installed or removed (remove them yourself, then run make again)" >&2; \
	    else \
	      echo "make deps: apt-get could not install$$missing; nothing was removed" >&2; \
	    fi; \
	    exit 2; }; \
	fi

demo: deps
	@$(MAKE) build CMAKE_OPTIONS="-DBUILD_TESTING=OFF $(CMAKE_OPTIONS)"
	@sh examples/demo.sh $(BUILD)

# The README's images, drawn anew from files generated into a temporary
# folder (rsvg-convert turns the SVG into PNG).
screenshots: EXTRA_PACKAGES = librsvg2-bin chromium python3 $(NODE_PACKAGES)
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
	@$(MAKE) browser-driver ci-tools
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

# The CI recipes' tools from npm, into $(BUILD)/ci-tools (before ctest, as
# the browser driver): gitlab-ci-local, pinned to the last release that runs
# on Node.js 20, and action-validator, which checks the GitHub workflow.
# The file installed names what is there, so that a changed pin installs anew.
CI_TOOLS := gitlab-ci-local@4.65.1 @action-validator/cli@0.6.0
CI_TOOLS_DIR = $(BUILD)/ci-tools
ci-tools:
	@if command -v npm > /dev/null && [ "$$(cat $(CI_TOOLS_DIR)/installed 2> /dev/null)" != "$(CI_TOOLS)" ]; then \
	  mkdir -p $(CI_TOOLS_DIR) && \
	  npm install --prefix $(CI_TOOLS_DIR) --no-save --no-package-lock --no-audit --no-fund --loglevel=error \
	    $(CI_TOOLS) > $(CI_TOOLS_DIR)/npm.log 2>&1 || { cat $(CI_TOOLS_DIR)/npm.log; exit 1; }; \
	  echo "$(CI_TOOLS)" > $(CI_TOOLS_DIR)/installed; \
	fi

# The agreement tests alone, in a Debug build (make test runs it too).
test-debug: EXTRA_PACKAGES = libgtest-dev
test-debug: deps
	@cmake -S . -B $(DEBUG_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DSPECTCMP_WERROR=$(WERROR) \
	  > $(DEBUG_BUILD).configure.log || { cat $(DEBUG_BUILD).configure.log; exit 1; }
	@cmake --build $(DEBUG_BUILD) -j $(JOBS) --target spectcmp spectcmp-reference spectcmp_agreement_tests
	cd $(DEBUG_BUILD) && ctest --output-on-failure -j $(JOBS) -L agreement
	@sh tests/skipped_reasons.sh $(DEBUG_BUILD)

# The suite on 64-bit Arm: cross-built for aarch64 with Debian's cross
# compiler and the arm64 libraries of multiarch (cmake/aarch64-linux-gnu.cmake),
# into $(ARM64_BUILD)/, and run under qemu-user. It adds the arm64
# architecture to dpkg and installs its packages when they are missing.
# There is no binfmt_misc here: ctest starts every test through
# qemu-aarch64 (CMAKE_CROSSCOMPILING_EMULATOR), and the tests start the
# build's programs through it too (tests/support.cpp). arm64 has no AVX:
# the generic path is what runs, and the avx2 and avx512 instances are
# skipped with their reason. It runs the tests labelled arm64
# (tests/CMakeLists.txt): all of spectcmp_agreement_tests (the kernels'
# window scores and the two binaries end to end, spectcmp against
# spectcmp-reference) and all of spectcmp_tests, Architectures.* among
# them (PCM, float and FLAC files against the output recorded on x86-64,
# and the one line an MP3 of lame, the machine's own, installed for it,
# gives otherwise on arm64). There PlotLongRun.* leaves out its peak-memory
# bound, which under an emulator would measure mostly the emulator, and
# Dft.WithoutScratchMemoryReturnsZeroAndLeavesTheArrays is skipped, as
# qemu-user applies no address-space limit (RLIMIT_AS) to the program it
# runs. The other executables need Python, valgrind, a browser or an
# installed tree: spectcmp_batch_tests (python3, xmllint, shells that start
# the batch runner themselves), spectcmp_api_tests and the C API's
# consumers, spectcmp_memcheck_tests, Report.InABrowser, Python.Module and
# Install.*.
ARM64_BUILD ?= build-arm64
ARM64_PACKAGES := g++-aarch64-linux-gnu qemu-user libsndfile1-dev:arm64 libgtest-dev:arm64 libfftw3-dev:arm64 lame
ARM64_TARGETS := spectcmp spectcmp-reference spectcmp-plot spectcmp-batch spectcmp_tests spectcmp_agreement_tests
test-arm64:
	@dpkg --print-foreign-architectures | grep -qx arm64 || { \
	  echo "Adding the arm64 architecture"; \
	  $(SUDO) dpkg --add-architecture arm64 && $(SUDO) apt-get update -q; }
	@$(MAKE) deps EXTRA_PACKAGES="$(ARM64_PACKAGES)"
	@cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DSPECTCMP_WERROR=$(WERROR) > $(ARM64_BUILD).configure.log \
	  || { cat $(ARM64_BUILD).configure.log; exit 1; }
	@cmake --build $(ARM64_BUILD) -j $(JOBS) --target $(ARM64_TARGETS)
	cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS) -L arm64
	@sh tests/skipped_reasons.sh $(ARM64_BUILD)

# The default build against the read-and-print floor and the reference
# build, end to end on generated files, the inputs that cost most, float
# files and ten attempts (processor time, medians of RUNS interleaved runs,
# on every vector path), the C API on buffers against files, spectcmp-batch
# with one job against one per processor and the processor time --logs adds
# against cat writing the same bytes (on every vector path), its peak memory
# on 2,000 and 20,000 failing pairs with and without --report, one
# calibration of a failing pair against its explanation (on every vector
# path), the level comparison against a sox null test of the same pair and
# its peak memory, the report page of 10,000 pairs in headless Chromium,
# then micro-benchmarks of the per-block code.
# bench/README.md keeps the figures.
RUNS ?= 5
bench: EXTRA_PACKAGES = $(BENCH_PACKAGES) chromium python3 $(NODE_PACKAGES)
bench: deps
	@$(MAKE) build CMAKE_OPTIONS="-DSPECTCMP_BENCHMARKS=ON -DBUILD_TESTING=OFF $(CMAKE_OPTIONS)"
	@$(MAKE) browser-driver
	$(BUILD)/bench/spectcmp_end_to_end_bench $(BUILD)/spectcmp $(BUILD)/spectcmp-reference \
	  $(BUILD)/bench/spectcmp_read_floor $(BUILD)/spectcmp-plot $(RUNS)
	$(BUILD)/bench/spectcmp_api_buffers_bench $(RUNS)
	$(BUILD)/bench/spectcmp_batch_bench $(BUILD)/spectcmp-batch $(RUNS)
	$(BUILD)/bench/spectcmp_report_memory_bench $(BUILD)/spectcmp-batch examples
	$(BUILD)/bench/spectcmp_explain_bench $(RUNS)
	$(BUILD)/bench/spectcmp_levels_bench $(BUILD)/spectcmp $(RUNS)
	sh bench/page_bench.sh $(BUILD)/spectcmp-batch $(BROWSER_WORK) $(RUNS)
	$(BUILD)/bench/spectcmp_micro_bench

# The Debian packages in $(BUILD) (spectcmp, libspectcmp1, libspectcmp-dev,
# python3-spectcmp), and a check of them: lintian, which fails it on an
# error (E:) and prints its warnings, then tests/package_test.sh, which
# installs them into this machine, runs what they install and removes them
# (needs root or sudo).
package: EXTRA_PACKAGES = $(PACKAGE_PACKAGES)
package: deps
	@$(MAKE) build CMAKE_OPTIONS="-DSPECTCMP_PACKAGING=ON -DCMAKE_INSTALL_LIBDIR=lib/$(MULTIARCH) -DBUILD_TESTING=OFF \
	  $(CMAKE_OPTIONS)"
	cd $(BUILD) && cpack -G DEB

newest = $$(ls -t $(BUILD)/$(1)_*.deb | head -n 1)
DEBS = $(call newest,spectcmp) $(call newest,libspectcmp1) $(call newest,libspectcmp-dev) $(call newest,python3-spectcmp)
package-test: package
	@$(MAKE) deps EXTRA_PACKAGES="$(PACKAGE_TEST_PACKAGES)"
	lintian --fail-on error --tag-display-limit 0 $(DEBS)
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
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(DEBUG_BUILD) $(FUZZ_BUILD) $(ARM64_BUILD) *.configure.log
