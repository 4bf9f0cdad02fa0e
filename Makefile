# The two commands a new machine needs:
#   make demo   installs what is missing, builds, and runs spectcmp on examples/
#   make test   installs what is missing, builds, and runs the test suite

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings are errors under CI (CI is set there), plain warnings elsewhere.
WERROR   := $(if $(CI),ON,OFF)
CMAKE_CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DSPECTCMP_WERROR=$(WERROR)

# Debian packages the build and the tests need.
PACKAGES := g++ cmake make pkg-config libsndfile1-dev libgtest-dev
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build demo test clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

build: deps
	$(CMAKE_CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@sh examples/demo.sh $(BUILD)/spectcmp

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
