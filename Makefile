# Convenience wrapper around CMake. `make demo` and `make test` are the two
# commands the README promises to work on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test test-long bench fuzz install clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Compress a bundled sample (a text, a word list, C++ source and an ELF
# binary) into an archive, extract it in a scratch directory and compare.
demo: build
	@set -e; d=$$(mktemp -d); trap 'rm -rf "$$d"' EXIT; \
	mkdir "$$d/src" "$$d/out"; \
	cp README.md data/builtin_dictionary.dic src/driver/archive.cpp $(BUILD)/tolvy "$$d/src/"; \
	echo "== compress at level 5"; \
	(cd "$$d/src" && "$(CURDIR)/$(BUILD)/tolvy" -5 ../demo.tlv README.md builtin_dictionary.dic archive.cpp tolvy | tr '\b' '\r'); \
	echo "== extract in a fresh directory"; \
	(cd "$$d/out" && "$(CURDIR)/$(BUILD)/tolvy" ../demo.tlv | tr '\b' '\r'); \
	echo "== compare"; \
	for f in README.md builtin_dictionary.dic archive.cpp tolvy; do cmp "$$d/src/$$f" "$$d/out/$$f"; done; \
	echo "demo: all files extracted identical"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE long

# High levels, large files: not part of the default run.
test-long: build
	cd $(BUILD) && ctest --output-on-failure -L long

# Fuzz the transforms' decoders and the text encoder (clang, sanitizers) for
# FUZZ_SECONDS; findings are written to build-fuzz/findings.
FUZZ_SECONDS ?= 300
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOLVY_FUZZ=ON -DTOLVY_TESTS=OFF -DTOLVY_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus build-fuzz/findings
	cp fuzz/seeds/* build-fuzz/corpus/
	build-fuzz/decoders_fuzz -max_len=4096 -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	  -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus

bench: build
	$(BUILD)/bench_levels

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD)
