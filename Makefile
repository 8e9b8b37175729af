# The two commands: `make run` builds and starts koltra, `make test` builds
# and runs every test. Both install missing build dependencies first.
# `make test SANITIZE=1` builds into build-sanitize with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite there.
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

.PHONY: run test

run:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS) --target koltra
	@./$(BUILD)/koltra

test:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
