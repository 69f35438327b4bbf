# The two commands: `make run` plays the demo game, `make test` runs every test.
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: run test setup build-release build-sanitize bench clean

setup:
	@bash scripts/setup.sh

build-release: setup
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

build-sanitize: setup
	cmake -S . -B build/sanitize $(GEN) -DCMAKE_BUILD_TYPE=Sanitize
	cmake --build build/sanitize -j $(JOBS)

run: build-release
	@if [ -x build/release/kestrum-runner ]; then build/release/kestrum-runner; \
	else echo "The runner executable is not built yet: this build has the platform libraries only."; fi

test: build-sanitize
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build-release
	@for b in build/release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
