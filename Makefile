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
# Many tests wait on the runner they start, an X server or the clock: twice as many tests as
# cores keeps the cores busy (on two cores, 227 s in place of 303 s).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
test: build-sanitize fuzz
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

# Short libFuzzer runs, two at a time (scripts/run_fuzzers.sh, which makes each missing corpus
# folder): the register steps against the general handlers over generated programs (random seeds
# written at the start of the run), the data-file loader over a seed corpus made by the test
# writer, the vector block and debug side file readers over seeds made by their writers, each
# image decoder over seeds made by the test image writers, and the other readers from nothing
# (the saved-game reader seeds itself with its own world's save). The register steps' run takes
# one core for its 31 s (at least 30 of fuzzing after its start) while the others share the other
# (20 + 12 * 7 + 4 * 5 s).
FUZZ_SECONDS ?= 20
FUZZ_TEXT_SECONDS ?= 7
FUZZ_IMAGE_SECONDS ?= 5
FUZZ_STEPS_SECONDS ?= 31
fuzz: build-sanitize
	rm -rf build/fuzz-*
	build/sanitize/tests/make_fuzz_corpus build/fuzz-corpus build/fuzz-audio
	build/sanitize/tests/make_image_corpus build/fuzz-images
	build/sanitize/tests/make_vector_corpus build/fuzz-vector
	build/sanitize/tests/make_debug_corpus build/fuzz-debug
	mkdir -p build/fuzz-steps build/fuzz-ogg
	build/sanitize/tests/make_test_ogg build/fuzz-ogg/mono 440 22050 1 0.3 0.5 && build/sanitize/tests/make_test_ogg build/fuzz-ogg/stereo 300 44100 2 0.2 0.4 0.1
	for n in 1 2 3 4 5 6 7 8; do head -c $$((64 * n)) /dev/urandom > build/fuzz-steps/seed$$n; done
	bash scripts/run_fuzzers.sh build/sanitize \
		step_diff_fuzz:build/fuzz-steps:$(FUZZ_STEPS_SECONDS):30 \
		data_file_fuzz:build/fuzz-corpus:$(FUZZ_SECONDS):10 \
		audio_data_fuzz:build/fuzz-audio:$(FUZZ_TEXT_SECONDS):10 \
		ogg_stream_fuzz:build/fuzz-ogg:$(FUZZ_TEXT_SECONDS):10 \
		ds_text_fuzz:build/fuzz-ds-text:$(FUZZ_TEXT_SECONDS):10 \
		shader_blob_fuzz:build/fuzz-shader-blob:$(FUZZ_TEXT_SECONDS):10 \
		zip_unzip_fuzz:build/fuzz-zip:$(FUZZ_TEXT_SECONDS):10 \
		buffer_reader_fuzz:build/fuzz-buffer:$(FUZZ_TEXT_SECONDS):10 \
		csv_reader_fuzz:build/fuzz-csv:$(FUZZ_TEXT_SECONDS):10 \
		saved_game_fuzz:build/fuzz-saves:$(FUZZ_TEXT_SECONDS):10 \
		input_replay_fuzz:build/fuzz-replay:$(FUZZ_TEXT_SECONDS):10 \
		vector_block_fuzz:build/fuzz-vector:$(FUZZ_TEXT_SECONDS):10 \
		ini_file_fuzz:build/fuzz-ini:$(FUZZ_TEXT_SECONDS):10 \
		debug_side_file_fuzz:build/fuzz-debug:$(FUZZ_TEXT_SECONDS):10 \
		png_decode_fuzz:build/fuzz-images/png:$(FUZZ_IMAGE_SECONDS):30 \
		jpeg_decode_fuzz:build/fuzz-images/jpeg:$(FUZZ_IMAGE_SECONDS):30 \
		gif_decode_fuzz:build/fuzz-images/gif:$(FUZZ_IMAGE_SECONDS):30 \
		texture_blob_fuzz:build/fuzz-images/blob:$(FUZZ_IMAGE_SECONDS):30

bench: build-release
	@for b in build/release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

# The README's picture of the demo: the demo played in a window of a private X server (Xvfb),
# taken with xwd two and a half seconds in.
screenshot: build-release
	build/release/tests/take_demo_screenshot build/release/data.win docs/demo.png

clean:
	rm -rf build
