# The two entry points of the README.
JOBS ?= $(shell nproc)

.PHONY: test build-test clean

# Build every test under AddressSanitizer and UndefinedBehaviorSanitizer and run them all.
test: build-test
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

build-test:
	cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DIRCD_SANITIZE=ON
	cmake --build build/sanitize -j $(JOBS)

clean:
	rm -rf build

.PHONY: fuzz build-fuzz

# Builds the libFuzzer targets of fuzz/ with clang++ in build/fuzz, beside the g++ builds, and
# runs each for FUZZ_SECONDS seconds (fuzz/run.sh says where a finding's input is kept).
FUZZ_SECONDS ?= 60
fuzz: build-fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

build-fuzz:
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DIRCD_FUZZ=ON -DIRCD_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS)

.PHONY: run build-run

# Build the server and start it in run/, beside its shipped configuration (the window's module,
# when Qt was found, goes beside the plug-in). A user's edits of
# run/ircd.conf and run/ircd.motd survive: they are copied there only when absent.
run: build-run
	mkdir -p run
	cp build/release/ircd build/release/libircd_plugin.so run/
	[ ! -f build/release/libircd_window.so ] || cp build/release/libircd_window.so run/
	[ -f run/ircd.conf ] || cp conf/ircd.conf run/ircd.conf
	[ -f run/ircd.motd ] || cp conf/ircd.motd run/ircd.motd
	cd run && exec ./ircd

build-run:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIRCD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

.PHONY: screenshot

# Draws the control window on Qt's offscreen platform into docs/window.png.
screenshot: build-test
	mkdir -p docs
	cd build/sanitize && QT_QPA_PLATFORM=offscreen IRCD_SCREENSHOT=$(CURDIR)/docs/window.png \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/window/lsan.supp \
		./ircd_window_tests --gtest_filter=WindowViewTest.ScreenshotIsRendered
