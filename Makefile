# The two commands: `make run` plays the demo game, `make test` runs every test.
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: run test setup build-release build-sanitize bench fuzz screenshot clean

setup:
	@bash scripts/setup.sh

build-release: setup
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

# The test build: clang with AddressSanitizer and UBSan, coverage-instrumented so that the same
# build also links the libFuzzer targets (one configuration, one compile of the sources).
build-sanitize: setup
	cmake -S . -B build/sanitize $(GEN) -DCMAKE_BUILD_TYPE=Sanitize -DKR_FUZZ=ON -DKR_STEP_CENSUS=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build/sanitize -j $(JOBS)

# Plays the demo game (build/release/data.win, written by the build beside the runner). Without a
# display SDL's off-screen video driver is used, so it also runs on a machine without one.
run: build-release
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -z "$$SDL_VIDEODRIVER" ]; then export SDL_VIDEODRIVER=offscreen; fi; \
	build/release/kestrum-runner -game build/release/data.win

# Every test through ctest, after a short fuzzing run (so ctest's summary closes the output).
test: build-sanitize fuzz
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

# Short libFuzzer runs: the data-file loader over a seed corpus made by the test writer, then
# the container text reader and the shader blob parser from nothing, then each image decoder over
# seeds made by the test image writers.
FUZZ_SECONDS ?= 60
FUZZ_TEXT_SECONDS ?= 20
FUZZ_IMAGE_SECONDS ?= 15
fuzz: build-sanitize
	rm -rf build/fuzz-corpus && build/sanitize/tests/make_fuzz_corpus build/fuzz-corpus
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 build/sanitize/data_file_fuzz \
		-max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
		build/fuzz-corpus > build/fuzz.log 2>&1 || { tail -n 60 build/fuzz.log; exit 1; }
	@tail -n 12 build/fuzz.log
	rm -rf build/fuzz-ds-text && mkdir -p build/fuzz-ds-text
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 build/sanitize/ds_text_fuzz \
		-max_total_time=$(FUZZ_TEXT_SECONDS) -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
		build/fuzz-ds-text > build/fuzz-ds-text.log 2>&1 || { tail -n 60 build/fuzz-ds-text.log; exit 1; }
	@tail -n 12 build/fuzz-ds-text.log
	rm -rf build/fuzz-shader-blob && mkdir -p build/fuzz-shader-blob
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 build/sanitize/shader_blob_fuzz \
		-max_total_time=$(FUZZ_TEXT_SECONDS) -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
		build/fuzz-shader-blob > build/fuzz-shader-blob.log 2>&1 || { tail -n 60 build/fuzz-shader-blob.log; exit 1; }
	@tail -n 12 build/fuzz-shader-blob.log
	rm -rf build/fuzz-images && build/sanitize/tests/make_image_corpus build/fuzz-images
	for d in png:png_decode jpeg:jpeg_decode gif:gif_decode blob:texture_blob; do \
		ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 build/sanitize/$${d#*:}_fuzz \
			-max_total_time=$(FUZZ_IMAGE_SECONDS) -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
			build/fuzz-images/$${d%%:*} > build/fuzz-$${d#*:}.log 2>&1 || { tail -n 60 build/fuzz-$${d#*:}.log; exit 1; }; \
		tail -n 12 build/fuzz-$${d#*:}.log; \
	done

bench: build-release
	@for b in build/release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

# The README's picture of the demo: the demo played in a window of a private X server (Xvfb),
# taken with xwd two and a half seconds in.
screenshot: build-release
	build/release/tests/take_demo_screenshot build/release/data.win docs/demo.png

clean:
	rm -rf build
