# DIDED front end: `make run` boots the system, `make test` runs every test.
# Both first install what the host is missing (scripts/setup-host), then
# drive the CMake tree in build/.

BUILD ?= build
SMP ?= 4
MEM ?= 256
JOBS ?= $(shell nproc)

.PHONY: all setup configure build image run test screenshot bench soak fuzz bochs clean

all: build

setup:
	@scripts/setup-host

# The tree is configured once; after that `cmake --build` configures again
# by itself when a CMake file or a globbed folder changes. `make configure`
# forces a fresh configure.
CONFIGURED := $(BUILD)/CMakeCache.txt

$(CONFIGURED): | setup
	@cmake -S . -B $(BUILD) >/dev/null

configure: setup
	@cmake -S . -B $(BUILD) >/dev/null

build: setup $(CONFIGURED)
	@cmake --build $(BUILD) -j$(JOBS)

image: setup $(CONFIGURED)
	@cmake --build $(BUILD) -j$(JOBS) --target iso disk_image

# CPU= and FIRMWARE= pick another processor model or UEFI (scripts/qemu --help).
run: image
	scripts/qemu --smp $(SMP) --mem $(MEM) $(if $(CPU),--cpu $(CPU)) $(if $(FIRMWARE),--firmware $(FIRMWARE))

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

screenshot: image
	python3 tests/system/screenshot.py --build $(BUILD) --smp $(SMP) --mem $(MEM) --out $(BUILD)/screenshot.png \
	  --apps-out $(BUILD)/screenshot-apps.png

bench: image
	@cmake --build $(BUILD) -j$(JOBS) --target bench
	python3 tests/system/bench.py --build $(BUILD) --smp $(SMP) --mem $(MEM)

# The soak test (many minutes; not part of `make test`).
soak: setup $(CONFIGURED)
	@cmake --build $(BUILD) -j$(JOBS) --target test-image-soak soaktest_disk zarud
	DIDED_BUILD=$(abspath $(BUILD)) python3 tests/system/soak.py

# The host fuzz targets, longer than make test runs them (seconds each).
FUZZ_SECONDS ?= 600

fuzz: build
	tests/fuzz/fuzz-all --build $(BUILD) --seconds $(FUZZ_SECONDS)

# Boots the image in Bochs and checks that the desktop comes up with no log
# line repeated (about a minute; a manual check, not part of make test).
bochs: image
	scripts/bochs --build $(BUILD)

clean:
	rm -rf $(BUILD)
