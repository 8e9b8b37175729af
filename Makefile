# The two commands: `make run` builds and starts koltra, `make test` builds
# and runs every test. Both install missing build dependencies first.
# `make test SANITIZE=1` builds into build-sanitize with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite there.
# `make fuzz` builds the libFuzzer targets of fuzz/ with clang++ into
# build-fuzz and runs each for FUZZ_SECONDS (60 by default), from the seed
# corpus in fuzz/corpus and what earlier runs found in build-fuzz/corpus.
ifeq ($(SANITIZE),1)
BUILD := build-sanitize
CMAKE_OPTIONS := -DKOLTRA_SANITIZE=ON
else
BUILD := build
CMAKE_OPTIONS :=
endif
JOBS := $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

define configure
	@sh scripts/install-deps.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS) >/dev/null
endef

.PHONY: run test fuzz

run:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS) --target koltra
	@./$(BUILD)/koltra

test:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

FUZZ_SECONDS := 60
FUZZ_TARGETS := conout setup_file key_decoder wiring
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
