# Pathmoor's two everyday commands:
#   make run [ARG=path]   install what is missing, build in Release, run Pathmoor
#   make test             install what is missing, build, run every test
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)
CMAKE_EXTRA ?=

.PHONY: run build test deps test-deps clean

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPATHMOOR_TESTS=OFF $(CMAKE_EXTRA) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/pathmoor $(if $(ARG),"$(ARG)")

test: test-deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA) >/dev/null
	cmake --build $(TEST_BUILD) -j$(JOBS)
	scripts/run-tests.sh $(TEST_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
