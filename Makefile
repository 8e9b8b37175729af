# `make run` builds and starts koltra, `make test` builds and runs every
# test, `make bench` builds and runs the benchmarks. All three install
# missing build dependencies first.
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

# The benchmarks' programs, and the benchmarks themselves in the order they run.
BENCH_TARGETS := koltra koltra_throughput koltra_interp_throughput
BENCHMARKS := sh bench/idle_cpu.sh; sh bench/flood.sh; ./$(BUILD)/bench/koltra_throughput 8; ./$(BUILD)/bench/koltra_interp_throughput 16

define configure
	@sh scripts/install-deps.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
endef

PREFIX := /usr/local
.DEFAULT_GOAL := run

.PHONY: run koltra-run test bench install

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
