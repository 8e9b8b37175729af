# `make run` builds and starts koltra, `make test` builds and runs every
# test, `make bench` builds and runs the benchmarks. All three install
# missing build dependencies first.
# `make test SANITIZE=1` builds into build-sanitize with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite there.
# `make fuzz` builds the libFuzzer targets of fuzz/ with clang++ into
# build-fuzz and runs each for FUZZ_SECONDS (60 by default), from the seed
# corpus in fuzz/corpus and what earlier runs found in build-fuzz/corpus.
# `make install PREFIX=... DESTDIR=...` installs the program and its manual.
ifeq ($(SANITIZE),1)
BUILD := build-sanitize
CMAKE_OPTIONS := -DKOLTRA_SANITIZE=ON
else
BUILD := build
CMAKE_OPTIONS :=
endif
JOBS := $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

# The benchmarks' programs, and the benchmark table that `make bench` prints.
BENCH_TARGETS := koltra koltra_throughput koltra_interp_throughput koltra_bench
BENCHMARKS := sh bench/bench.sh

define configure
	@sh scripts/install-deps.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS) >/dev/null
endef

PREFIX := /usr/local
.DEFAULT_GOAL := run

.PHONY: run koltra-run test bench install fuzz

# $(exit-status N) ends make with status N and nothing printed; without a C
# compiler the function is missing and the last line of `run` does the same
# with make's own error line.
-load $(BUILD)/make_exit.so
$(BUILD)/make_exit.so: scripts/make_exit.c
	@mkdir -p $(BUILD)
	@cc -shared -fPIC -O2 -o $@ $< 2>/dev/null || true

run: koltra-run
	@$(exit-status $(file <$(BUILD)/koltra.status))
	@exit $$(cat $(BUILD)/koltra.status)

# The benchmark's program is built too, so that the README's benchmark
# commands work after `make run`.
koltra-run:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS) --target $(BENCH_TARGETS)
	@./$(BUILD)/koltra; echo $$? >$(BUILD)/koltra.status

test:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS) --target $(BENCH_TARGETS)
	@set -e; $(BENCHMARKS)

# `make install PREFIX=... DESTDIR=...`: the program and its man page.
install:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS) --target koltra
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

FUZZ_SECONDS := 60
FUZZ_TARGETS := conout setup_file key_decoder wiring telnet
FUZZ := build-fuzz

fuzz:
	@sh scripts/install-deps.sh clang
	@cmake -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLTRA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ)/corpus/$$t $(FUZZ)/crashes; \
		if $(FUZZ)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=1024 -timeout=10 \
			-artifact_prefix=$(FUZZ)/crashes/$$t- -print_final_stats=1 \
			$(FUZZ)/corpus/$$t fuzz/corpus/$$t >$(FUZZ)/$$t.log 2>&1; then \
			echo "fuzz_$$t: clean for $(FUZZ_SECONDS) s, $$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ)/$$t.log) runs"; \
		else \
			tail -60 $(FUZZ)/$$t.log; echo "fuzz_$$t: FAILED (input in $(FUZZ)/crashes/)"; exit 1; \
		fi; \
	done
