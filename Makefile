# The two commands: `make run` builds and starts koltra, `make test` builds
# and runs every test. Both install missing build dependencies first.
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test deps configure

deps:
	@sh scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target koltra
	@./$(BUILD)/koltra

test: configure
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
