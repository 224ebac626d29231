# Convenience wrapper around CMake. `make demo` and `make test` are the two
# commands the README promises to work on a fresh machine. `make install`
# and `make uninstall` put the program in place and take it away again;
# `make package` builds the Debian package (build-deb/tolvy_*_amd64.deb).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test test-long test-sanitize test-sanitize-all build-sanitize test-tsan build-tsan bench bench-peers fuzz fuzz-build fuzz-smoke install uninstall package clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Compress a bundled sample (a text, a word list, C++ source and an ELF
# binary) into an archive, extract it in a scratch directory and compare.
# Only the program is built. On a terminal the runs show their progress
# counter, which rewrites itself in place.
demo: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tolvy
	@set -e; d=$$(mktemp -d); trap 'rm -rf "$$d"' EXIT; \
	mkdir "$$d/src" "$$d/out"; \
	cp README.md data/builtin_dictionary.dic src/driver/archive.cpp $(BUILD)/tolvy "$$d/src/"; \
	echo "== compress at level 5"; \
	(cd "$$d/src" && "$(CURDIR)/$(BUILD)/tolvy" -5 ../demo.tlv README.md builtin_dictionary.dic archive.cpp tolvy); \
	echo "== extract in a fresh directory"; \
	(cd "$$d/out" && "$(CURDIR)/$(BUILD)/tolvy" ../demo.tlv); \
	echo "== compare"; \
	for f in README.md builtin_dictionary.dic archive.cpp tolvy; do cmp "$$d/src/$$f" "$$d/out/$$f"; done; \
	echo "demo: all files extracted identical"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE long

# High levels, large files: not part of the default run.
test-long: build
	cd $(BUILD) && ctest --output-on-failure -L long

# The default suite under the address and undefined-behaviour sanitizers,
# in a build of its own ($(SAN_BUILD)). A sanitizer report ends the process
# with exit status 86 (AddressSanitizer, LeakSanitizer) or 87 (UBSan, which
# in a build with ASan too takes its exit status from UBSAN_OPTIONS; without
# exitcode= there it would exit 1, the program's own failure status), so a
# test that runs the binary and expects exactly 0 or 1 cannot mistake a
# report for the program's answer. Sanitized code runs several times
# slower: TOLVY_TEST_SMALL=1 makes the corpus round trips use a few small
# files and the hostile-archive sweeps fewer cases (2.5 minutes of tests on two
# cores, 9 without the reduction); test-sanitize-all runs the default suite
# without it.
# A failed allocation returns null (allocator_may_return_null=1) as it does
# without the sanitizers, so the program's "Out of memory" path is tested.
SAN_BUILD ?= build-asan
SAN_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -g1
SAN_ENV = ASAN_OPTIONS=exitcode=86:detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87

$(SAN_BUILD)/build.ninja:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVY_ASSERTIONS=ON \
	  -DTOLVY_BENCH=OFF "-DCMAKE_CXX_FLAGS=$(SAN_FLAGS)" "-DCMAKE_C_FLAGS=$(SAN_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" $(CMAKE_FLAGS)

build-sanitize: $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SAN_BUILD) && $(SAN_ENV) TOLVY_TEST_SMALL=1 ctest --output-on-failure -j $(JOBS) -LE long

test-sanitize-all: build-sanitize
	cd $(SAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) -LE long

# ThreadSanitizer on what runs threads: two streams coded at once in one
# process (each owns its whole state), and the cheap tests of the coder,
# the predictor and the text engine beside them. Any report fails the run.
TSAN_BUILD ?= build-tsan
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer -g1
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:exitcode=88

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVY_ASSERTIONS=ON \
	  -DTOLVY_BENCH=OFF "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" $(CMAKE_FLAGS)

build-tsan: $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tolvy test_driver test_program

# SegmentedThreads runs the program itself on several threads (TSAN_OPTIONS
# reaches it through the environment: a report ends it with status 88).
test-tsan: build-tsan
	cd $(TSAN_BUILD) && $(TSAN_ENV) ./test_driver --gtest_filter='TwoStreams*:Coder*:WordReplacementTransform*'
	cd $(TSAN_BUILD) && $(TSAN_ENV) ./test_program --gtest_filter='SegmentedThreads.*'

# Fuzz targets (clang's libFuzzer, with the address and undefined-behaviour
# sanitizers): each runs FUZZ_SECONDS on its seeds (fuzz/seeds/TARGET) and
# what it finds; findings go to build-fuzz/findings/TARGET-*. Paths given to
# a target are absolute: archive_fuzz and roundtrip_fuzz work in scratch
# directories of their own.
FUZZ_SECONDS ?= 300
FUZZ_TARGETS = archive_fuzz segmented_fuzz list_fuzz x86_decoder_fuzz text_decoder_fuzz dictionary_fuzz text_encoder_fuzz roundtrip_fuzz
fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOLVY_FUZZ=ON -DTOLVY_TESTS=OFF -DTOLVY_BENCH=OFF -DTOLVY_ASSERTIONS=ON
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t build-fuzz/findings; \
	  cp fuzz/seeds/$$t/* build-fuzz/corpus/$$t/ 2>/dev/null || true; \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  build-fuzz/$$t -max_len=4096 -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 -timeout=30 \
	    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=$(CURDIR)/build-fuzz/findings/$$t- \
	    $(CURDIR)/build-fuzz/corpus/$$t > build-fuzz/$$t.log 2>&1 || { tail -60 build-fuzz/$$t.log; exit 1; }; \
	  grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|DONE" build-fuzz/$$t.log || true; \
	  echo "corpus: $$(ls build-fuzz/corpus/$$t | wc -l) inputs"; \
	done

# A short run of every target on its seeds (CI).
fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=$(or $(SMOKE_SECONDS),30)

bench: build
	$(BUILD)/bench_levels

# tolvy at levels 1 3 5 8, and -5 with --threads=4 and --threads=0 (n/a for
# a tolvy without the option), against gzip, bzip2, xz, zstd, brotli and 7z
# PPMd, and xz and zstd -T0 and 7z LZMA2 -mmt=on (installed from Debian when
# missing) on the Calgary and Canterbury corpora and the two large files;
# wall and CPU time both ways, table and plot in $(BUILD)/bench-peers. The
# jobs run one at a time; 15 to 20 minutes.
bench-peers: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tolvy
	bench/peers.sh --tolvy $(BUILD)/tolvy --out $(BUILD)/bench-peers

# Install the program, its manual page and its bash completion under PREFIX
# (/usr/local by default): bin/tolvy, share/man/man1/tolvy.1 and
# share/bash-completion/completions/tolvy. Only the program is built.
# DESTDIR stages the install under another root (DESTDIR=/tmp/stage).
install: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tolvy
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

# Remove what the last `make install` installed: the files listed in the
# manifest that cmake --install writes ($(BUILD)/install_manifest.txt, PREFIX
# applied; give the same DESTDIR again if one was used). The manifest is
# what the install rules actually did, so it cannot drift from them and
# needs no PREFIX given again. Directories are left, since they may have
# been there before.
uninstall:
	@set -e; m=$(BUILD)/install_manifest.txt; \
	[ -f "$$m" ] || { echo "uninstall: no $$m, nothing installed from $(BUILD)" >&2; exit 1; }; \
	while IFS= read -r f || [ -n "$$f" ]; do \
	  [ -z "$$f" ] && continue; \
	  f="$(DESTDIR)$$f"; \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f -- "$$f" && echo "removed $$f"; fi; \
	done < "$$m"; \
	rm -f "$$m"

# The Debian package, built by CPack in a build of its own ($(PKG_BUILD),
# without tests and benchmarks, so only the program is compiled):
# $(PKG_BUILD)/tolvy_VERSION_amd64.deb, VERSION being the project version of
# CMakeLists.txt. Install it with dpkg -i, remove it with dpkg -r tolvy.
PKG_BUILD ?= build-deb
$(PKG_BUILD)/build.ninja:
	cmake -S . -B $(PKG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DTOLVY_TESTS=OFF -DTOLVY_BENCH=OFF $(CMAKE_FLAGS)

package: $(PKG_BUILD)/build.ninja
	cmake --build $(PKG_BUILD) -j $(JOBS)
	rm -f $(PKG_BUILD)/tolvy_*.deb
	cd $(PKG_BUILD) && cpack -G DEB
	@ls $(PKG_BUILD)/tolvy_*.deb

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(PKG_BUILD)
