# The everyday commands: `make demo`, `make run` and `make test`.
JOBS ?= $(shell nproc)
# Test binaries (CTest labels) run under ThreadSanitizer: the threaded modules and the
# screens whose work runs on other threads (bill pricing, pay and top-up workers, the window).
TSAN_TESTS ?= test_foundation|test_audio|test_net|test_simulator|test_ai|test_catering|test_recognition|test_devicemgr|test_camera|test_dialogs|test_panels|test_payment|test_mainwindow

.PHONY: all setup configure build demo run test test-sanitize test-tsan bench simulator package clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

# The data root of `make run` and `make simulator`: $QMR_HOME, else ./run.
DATA_ROOT = $${QMR_HOME:-$(CURDIR)/run}
# More options for the simulator, e.g. SIMULATOR_ARGS='--card-every 2'.
SIMULATOR_ARGS ?=

# The whole road with no hardware: the simulator, a drawn tray video, a card every 20 s.
demo: build
	@scripts/demo build/default

run: build
	@[ -d "$(DATA_ROOT)" ] || mkdir "$(DATA_ROOT)"
	@echo "QMRClient: data root $(DATA_ROOT) (settings QMR.Setting, logs Logs/); Ctrl-C stops it."
	@QMR_HOME="$(DATA_ROOT)" ./build/default/bin/QMRClient

simulator: build
	@echo "qmr-simulator: writes the settings of $(DATA_ROOT)/QMR.Setting; Ctrl-C stops it."
	@./build/default/bin/qmr-simulator --write-settings "$(DATA_ROOT)" $(SIMULATOR_ARGS)

test: build
	ctest --preset default

test-sanitize: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# The ThreadSanitizer tree builds only what its suites run: their test programs
# and the programs and video those start.
TSAN_TARGETS = $(subst |, ,$(TSAN_TESTS)) qmrctl qmr-simulator tray_short_video

test-tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TARGETS)
	ctest --preset tsan --no-tests=error -L '$(TSAN_TESTS)'

bench: build
	@for b in build/default/bin/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

# The counter's .deb (build/default/package/qmrclient_<version>_<arch>.deb).
package: build
	@cmake --build --preset default --target package

clean:
	rm -rf build
