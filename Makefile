# User-facing commands. Each one runs scripts/bootstrap first, so a fresh machine needs nothing else.
BUILD_DIR    ?= build
SANITIZE_DIR ?= build-sanitize
BENCH_DIR    ?= build-bench
FUZZ_DIR     ?= build-fuzz
TIDY_DIR     ?= build-tidy
FUZZ_SECONDS ?= 60
FUZZ_MAX_LEN ?= 262144
FUZZERS      := mivo_request_fuzzer mivo_backup_parsers_fuzzer
JOBS         ?= $(shell nproc)
# Most application tests spend their time waiting (a window's frames and animations, a server's
# answers), not computing: CTest runs five for each core, up to sixteen at once (or JOBS). On two
# cores, three a core left them idle a fifth of the run (244 s); five a core keeps them busy
# (195 s), within a few seconds of the tests' own CPU time.
TEST_JOBS    ?= $(shell t=$$((5 * $(JOBS))); l=$$(($(JOBS) > 16 ? $(JOBS) : 16)); echo $$((t < l ? t : l)))
CMAKE_ARGS   ?=
SERVER       := $(BUILD_DIR)/mivo-server/mivo-zuvaduv
APP          := $(BUILD_DIR)/Mivo/Mivo

# Worktrees and clones share ccache entries (paths below the checkout are hashed relative to it,
# and the build directory's own path is left out of the hash).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all bootstrap build test run bench sanitize fuzz format tidy clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

# The application when there is a display; otherwise the self-host server alone.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x $(APP) ]; then MIVO_BACKEND_MODE=self_hosted exec $(APP); \
	 elif [ -x $(SERVER) ]; then \
	   echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset); starting mivo-zuvaduv alone" >&2; \
	   exec $(SERVER) $(ARGS); \
	 else echo "make run: $(SERVER) is not part of this build yet" >&2; exit 1; fi

bench:
	scripts/bootstrap --bench
	cmake -S . -B $(BENCH_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DMIVO_BUILD_BENCHMARKS=ON $(CMAKE_ARGS)
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cmake --build $(BENCH_DIR) --target run-benchmarks

# Leaks that libraries outside the repository keep until exit are listed in tests/lsan.supp.
# Reports name each frame's file and line through clang 19's llvm-symbolizer.
# A Qt test stopped by a sanitizer ends at once instead of hanging in its crash handler's stack dump.
sanitize: bootstrap
	cmake -S . -B $(SANITIZE_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DMIVO_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_SYMBOLIZER_PATH=$$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer) \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 QTEST_DISABLE_STACK_DUMP=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# Each fuzz target runs for FUZZ_SECONDS from its seed corpus; new inputs go to $(FUZZ_DIR)/corpus,
# crashes to $(FUZZ_DIR)/artifacts; fuzz/<name>.dict, when there is one, is the target's dictionary.
# Inputs up to FUZZ_MAX_LEN bytes, enough to reach deep nesting.
fuzz: bootstrap
	cmake -S . -B $(FUZZ_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVO_FUZZ=ON -DMIVO_WERROR=OFF -DBUILD_TESTING=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZERS)
	@set -e; for f in $(FUZZERS); do \
	  name=$$(echo $$f | sed -e 's/^mivo_//' -e 's/_fuzzer$$//' -e 's/_parsers$$//'); \
	  dict=; if [ -f fuzz/$$name.dict ]; then dict=-dict=fuzz/$$name.dict; fi; \
	  mkdir -p $(FUZZ_DIR)/corpus/$$f $(FUZZ_DIR)/artifacts/$$f; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) $$dict \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$f/ $(FUZZ_DIR)/corpus/$$f fuzz/corpus/$$name; \
	done

format: bootstrap
	git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format-19 -i

# clang-tidy reads no precompiled header, and a unity batch hides which file a finding is in: tidy
# checks a tree of its own, configured without either (nothing in it is compiled). It reads every
# tracked source that tree compiles, the tests and their support files among them, the benchmarks
# (configuring them needs only bootstrap's libraries; their peers are needed to run them) and the
# sources only another kind of build compiles (MIVO_TIDY_TREE).
tidy: bootstrap
	cmake -S . -B $(TIDY_DIR) -G Ninja \
	  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DMIVO_PRECOMPILED_HEADERS=OFF -DMIVO_UNITY_BUILD=OFF $(CMAKE_ARGS) \
	  -DBUILD_TESTING=ON -DMIVO_BUILD_BENCHMARKS=ON -DMIVO_TIDY_TREE=ON
	scripts/tidy $(TIDY_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(TIDY_DIR)
