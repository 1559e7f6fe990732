# Front door. The real work lives in scripts/ so each part of the project owns its own steps.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: package deps build build-server build-asan pages shell run run-desktop test test-server test-app test-shell bench fmt clean

deps:
	@bash scripts/install-deps.sh

pages: deps
	@bash scripts/build-pages.sh

# Release build of the service and the shell (the shell embeds the built pages).
build: deps pages
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build -j $(JOBS)

build-server: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build -j $(JOBS) --target chronavel-server

# AddressSanitizer + UBSan build used by the service tests.
build-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCHRONAVEL_SANITIZE=ON -DCHRONAVEL_WERROR=ON -DCHRONAVEL_SHELL=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)

run: build
	@bash scripts/run.sh

run-desktop: build
	@bash scripts/run-desktop.sh

test: deps
	@bash scripts/test-all.sh

test-server: build-asan build
	@bash scripts/test-server.sh

test-app: build
	@bash scripts/test-app.sh

test-shell: build
	@bash scripts/test-shell.sh

# Debian packages of the service and the desktop shell, in build/packages/.
package: build
	@cd build && cpack

bench: build
	@bash scripts/bench.sh

fmt:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-asan packages/app/dist
