# `make run` builds and starts koltra, `make test` builds and runs every
# test, `make bench` builds and runs the benchmarks. Each installs the Debian
# packages it needs first and no others: `make run` and `make install` only
# what building and running koltra take, `make test` and `make bench` their
# tools as well (scripts/install-deps.sh says which).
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

# The programs that run in memory alone, which need nothing beyond the
# build: `make run` builds them too, so that the README's commands for them
# work after it. The benchmark table also needs libvterm (`make bench`).
MEMORY_BENCH_TARGETS := koltra_throughput koltra_interp_throughput koltra_screen_throughput koltra_render
BENCH_TARGETS := koltra $(MEMORY_BENCH_TARGETS) koltra_bench
BENCHMARKS := sh bench/bench.sh

# $(call configure,WHAT): the packages for WHAT (run, test or bench), then
# the build's configuration.
define configure
	@sh scripts/install-deps.sh $(1)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS) >/dev/null
endef

PREFIX := /usr/local
.DEFAULT_GOAL := run

.PHONY: run koltra-run koltra-build test bench install fuzz

# $(exit-status N) ends make with status N and nothing printed
# (scripts/make_exit.c, built with the C compiler that comes with g++). Where
# it cannot be loaded, the function expands to nothing, and the last line of
# `run` ends make with make's own error line and status 2 whenever koltra's
# status is not 0; koltra's own status is in $(BUILD)/koltra.status.
-load $(BUILD)/make_exit.so
$(BUILD)/make_exit.so: scripts/make_exit.c
	@mkdir -p $(BUILD)
	@cc -shared -fPIC -O2 -o $@ $< 2>/dev/null || true

# Two targets, because make expands the whole of a recipe before it runs
# its first line: koltra has to have ended, and written its status, in a
# prerequisite before `run`'s recipe can be expanded with that status.
run: koltra-run
	@$(exit-status $(file <$(BUILD)/koltra.status))
	@exit $$(cat $(BUILD)/koltra.status)

# What `make run` starts (a test of the recipe puts another program here and
# leaves out koltra-build with `make -o koltra-build`).
KOLTRA := ./$(BUILD)/koltra
koltra-run: koltra-build
	@$(KOLTRA); echo $$? >$(BUILD)/koltra.status

koltra-build:
	$(call configure,run)
	@cmake --build $(BUILD) -j $(JOBS) --target koltra $(MEMORY_BENCH_TARGETS)

test:
	$(call configure,test)
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	$(call configure,bench)
	@cmake --build $(BUILD) -j $(JOBS) --target $(BENCH_TARGETS)
	@set -e; $(BENCHMARKS)

# `make install PREFIX=... DESTDIR=...`: the program and its man page.
install:
	$(call configure,run)
	@cmake --build $(BUILD) -j $(JOBS) --target koltra
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

FUZZ_SECONDS := 60
FUZZ_TARGETS := conout setup_file key_decoder wiring telnet
FUZZ := build-fuzz

fuzz:
	@sh scripts/install-deps.sh run clang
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
