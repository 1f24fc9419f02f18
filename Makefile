# The two commands: `make run ARGS="info photo.png"` and `make test`.
BUILD   ?= build
JOBS    ?= $(shell nproc)
ARGS    ?=
GEN     := -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: run test build setup bench asan fuzz clean

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(GEN)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/morvex/morvex-app-quandor/morvex $(ARGS)

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 900

bench: setup
	cmake -S . -B $(BUILD)-bench $(GEN) -DMORVEX_BENCH=ON -DMORVEX_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $$(find $(BUILD)-bench -name '*_bench' -type f -perm -u+x | sort); do \
	  echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

asan: setup
	cmake -S . -B $(BUILD)-asan $(GEN) -DMORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/platform/testkit/lsan.supp \
	  ctest -j $(JOBS) --output-on-failure --timeout 1800

# libFuzzer needs clang; g++ 12's <expected> needs a clang new enough to report C++20 concepts.
# FUZZ_JOBS targets run at a time; the table at the end is scripts/fuzz-correr's.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 1
fuzz: setup
	@scripts/setup --fuzz
	CC=clang-19 CXX=clang++-19 cmake -S . -B $(BUILD)-fuzz $(GEN) -DMORVEX_FUZZ=ON -DMORVEX_TESTS=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_todos
	scripts/fuzz-correr $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-fuzz
