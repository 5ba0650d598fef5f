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
