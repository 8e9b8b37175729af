# The two commands: `make run` builds and starts koltra, `make test` builds
# and runs every test. Both install missing build dependencies first.
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

define configure
	@sh scripts/install-deps.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
endef

PREFIX := /usr/local

.PHONY: run test install

run:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS) --target koltra
	@./$(BUILD)/koltra

test:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# `make install PREFIX=... DESTDIR=...`: the program and its man page.
install:
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS) --target koltra
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
