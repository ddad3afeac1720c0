# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
BUILD    ?= build/dev
JOBS     ?= $(shell nproc)
HEADLESS ?=
FUZZ_SECONDS ?= 30

.PHONY: all setup configure build release portable asan tsan run test fuzz page-deps package clean

all: build

setup:
	@bash tools/setup/install-deps.sh

configure: setup
	@cmake --preset dev -B $(BUILD) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The launcher runs against the local sandbox of the network (tools/sandbox), with its data under the
# sandbox's own home (build/sandbox/home), so the player's real folders are never touched.
run: build
ifeq ($(HEADLESS),)
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No display here. Use: make run HEADLESS=1 (signs in, installs and plays Belqar through the stdio host)"; \
	    exit 1; fi
	@bash tools/sandbox/run-window.sh $(BUILD)
else
	@bash tools/sandbox/run-headless.sh $(BUILD)
endif

page-deps:
	@bash tests/page/install.sh

# The shipped build (-O3, warnings as errors, no development override); built by `make test` so it
# cannot silently break.
release: setup
	@cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS)

# The core and its unit tests with clang and libc++, the standard library of the macOS target.
portable: setup
	@cmake --preset portable >/dev/null
	@cmake --build build/portable -j $(JOBS)
	@ctest --test-dir build/portable --output-on-failure -j $(JOBS) --timeout 600

test: build release portable page-deps fuzz
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The fuzzers (clang, ASan + UBSan), each run for a bounded time from its committed seeds; what they
# learn stays in build/fuzz/corpus for the next run.
FUZZERS ?= page_actions zip_directory metadata pack_release engine_lines options_rewrite
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz --target $(addsuffix _fuzzer,$(FUZZERS)) -j $(JOBS)
	@for name in $(FUZZERS); do \
	    mkdir -p build/fuzz/corpus/$$name; \
	    build/fuzz/tests/fuzz/$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	        build/fuzz/corpus/$$name tests/fuzz/corpus/$$name 2>build/fuzz/$$name.log \
	        || { tail -50 build/fuzz/$$name.log; exit 1; }; \
	    printf '%s: ' $$name; grep -E '^Done|#[0-9]+ *DONE' build/fuzz/$$name.log | tail -1; \
	done

# The unit suite under AddressSanitizer + UndefinedBehaviorSanitizer, and under ThreadSanitizer, each in
# a build of its own (no window host: the suite does not use it).
asan tsan: setup
	@cmake --preset $@ >/dev/null
	@cmake --build build/$@ -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	    ctest --test-dir build/$@ -L unit --output-on-failure -j $(JOBS) --timeout 900

# The release build packed as a Debian package and a relocatable tarball, in build/package.
package: setup
	@JOBS=$(JOBS) bash tools/package/make-package.sh

clean:
	@rm -rf build
