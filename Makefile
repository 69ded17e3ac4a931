# Two commands for a fresh Debian 12 machine:
#   make run    installs what is missing, builds ctrltool alone, starts it
#   make test   installs what is missing, builds everything, runs every test (also
#               under AddressSanitizer and UndefinedBehaviorSanitizer), and
#               the controller thread's tests under ThreadSanitizer
#   make test-tsan  only the ThreadSanitizer pass
#   make fuzz   builds the libFuzzer targets with clang and runs each for
#               FUZZ_SECONDS seconds
#   make package  builds the Debian packages (ctrltool, ctrltool-cli and their
#               -dbgsym) into build/ and checks them with lintian
#   make install  installs what the package holds under PREFIX; DESTDIR=dir stages it
#   make demo   builds ctrltool_sim alone and starts it on a simulated controller
#               with a moving touch and a broken line (no hardware needed)
#   make try-update  a firmware update from a local HTTPS server with a test
#               authority to the simulated controller (WINDOW=1: in the window)
#   make screenshots  remakes the pictures in docs/images/ from the _sim programs
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc)
# Most test time is spent waiting on the simulated controller's latency and
# on child programs, so twice as many tests as cores keep the cores busy.
TEST_JOBS  ?= $(shell echo $$(( $$(nproc) * 2 )))
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: run demo try-update screenshots test test-tsan deps build build-asan build-tsan bench clean fuzz build-fuzz package install

deps:
	@packaging/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCTRL_SANITIZE=ON -DCTRL_BUILD_BENCH=OFF

build-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# ThreadSanitizer: the tests that run the controller thread (ctest label
# controller_thread), and only they are built; Qt's own frames are suppressed
# in tests/tsan.supp.
$(TSAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCTRL_TSAN=ON -DCTRL_BUILD_BENCH=OFF

build-tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) --target ctrl_controller_thread_tests -j $(JOBS)

# A person who wants the window waits for the window only: the tests and
# benchmarks are built by make test and make bench.
run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target ctrltool -j $(JOBS)
	$(BUILD)/app/ctrltool

# The simulator reads ctrlsim.conf from the working directory and the window
# writes VeC.log there, so the demo runs in a folder of its own in the tree.
DEMO_DIR := $(BUILD)/demo
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target ctrltool_sim -j $(JOBS)
	mkdir -p $(DEMO_DIR)
	cp sim/ctrlsim.conf.example $(DEMO_DIR)/ctrlsim.conf
	cd $(DEMO_DIR) && $(abspath $(BUILD))/app/ctrltool_sim

try-update: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target ctrltool_cli_sim $(if $(WINDOW),ctrltool_sim) -j $(JOBS)
	BUILD=$(BUILD) packaging/try-update.sh $(if $(WINDOW),--window)

# Not part of make test: it needs ImageMagick, which nothing else does.
screenshots: deps $(BUILD)/CMakeCache.txt
	@packaging/install-deps.sh --screenshots
	cmake --build $(BUILD) --target ctrltool_sim -j $(JOBS)
	BUILD=$(BUILD) packaging/screenshots.sh

# A test program that fails is run once more before the pass fails: a few
# tests drive real X servers, a screen reader's bus and signals to child
# programs, and have each failed once in several runs on a loaded machine
# (see docs/development.md); the output of the failed run is still printed.
CTEST := ctest --output-on-failure -j $(TEST_JOBS) --repeat until-pass:2

test: build build-asan build-tsan
	cd $(ASAN_BUILD) && $(CTEST)
	cd $(BUILD) && $(CTEST)
	cd $(TSAN_BUILD) && $(CTEST) -L controller_thread

test-tsan: build-tsan
	cd $(TSAN_BUILD) && $(CTEST) -L controller_thread

$(FUZZ_BUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCTRL_BUILD_FUZZ=ON -DCTRL_BUILD_TESTS=OFF -DCTRL_BUILD_BENCH=OFF

build-fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) --target ctrl_fuzzers -j $(JOBS)

# Every fuzz/<name>/seeds directory belongs to the target fuzz_<name>. Each
# runs on a scratch copy of its seeds, so what it learns stays out of the
# repository; the input of a crash is kept in fuzz/<name>/crashes/. All
# targets run even after one fails; any failure fails make.
FUZZERS := $(patsubst fuzz/%/seeds,%,$(wildcard fuzz/*/seeds))

fuzz: build-fuzz
	@failed=""; \
	for f in $(FUZZERS); do \
	    corpus=$(FUZZ_BUILD)/corpus/$$f; \
	    rm -rf $$corpus && mkdir -p $$corpus fuzz/$$f/crashes && cp fuzz/$$f/seeds/* $$corpus/ || exit 1; \
	    echo "== fuzz_$$f, $(FUZZ_SECONDS) s"; \
	    $(FUZZ_BUILD)/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -timeout=20 \
	        -artifact_prefix=fuzz/$$f/crashes/ $$corpus || failed="$$failed fuzz_$$f"; \
	    rmdir fuzz/$$f/crashes 2>/dev/null; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzzing failed in:$$failed"; exit 1; fi

# The Debian packages, built through debian/ with debhelper so that
# dpkg-buildflags brings the hardening flags; build-deb/ is its own tree with
# the programs only. The packages land in $(BUILD)/ and must pass lintian.
package: deps
	dpkg-buildpackage -b -us -uc --no-sign
	mkdir -p $(BUILD)
	@for f in $$(cut -d' ' -f1 debian/files) $$(cd .. && ls ctrltool_*.changes); do \
	    mv ../$$f $(BUILD)/ || exit 1; done
	debian/rules clean
	# A first upload closes no bug: nothing was ever reported against a
	# package that did not exist, so that one warning is expected.
	lintian --pedantic --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
	    $(BUILD)/ctrltool*.deb

# The programs, their manual pages, desktop entries, icons and udev rule.
install: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target ctrltool ctrltool_legacy ctrltool_cli -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target ctrl_benches -j $(JOBS)
	@for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
