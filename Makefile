# Pathmoor's two everyday commands:
#   make run [ARG=path]   install what is missing, build in Release, run Pathmoor
#   make test             install what is missing, build, run every test
# and the desktop's:
#   make install [PREFIX=/usr/local] [DESTDIR=]   install the program, its
#                         desktop entry, icon and man page (PREFIX=$HOME/.local
#                         for yourself alone)
#   make uninstall [PREFIX=...] [DESTDIR=]        remove what install put there
#   make package          build the Debian package into $(BUILD)
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)
CMAKE_EXTRA ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: run build test deps test-deps clean install uninstall package built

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

# Install and uninstall only bring the build up to date, without the
# dependency check and the configure step of `build`, so that `make build`
# followed by `sudo make install` does not rebuild as root.
built:
	@case "$(PREFIX)" in /*) ;; *) echo "PREFIX must be an absolute path, not '$(PREFIX)'" >&2; exit 1;; esac
	@test -f $(BUILD)/CMakeCache.txt || $(MAKE) --no-print-directory build
	cmake --build $(BUILD) -j$(JOBS)

install: built
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall: built
	DESTDIR="$(DESTDIR)" cmake -DPREFIX="$(PREFIX)" -P $(BUILD)/pathmoor_uninstall.cmake

package: build
	@scripts/install-deps.sh --package
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
