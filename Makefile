# Pathmoor's two everyday commands:
#   make run [ARG=path]   install what is missing, build in Release, run Pathmoor
#   make test             install what is missing, build, run every test
# and the quick one, once `make test` has installed the dependencies:
#   make check            build, run the unit, host and session tests (label
#                         quick): no X server, nothing installed, a minute or two
# and the desktop's:
#   make install [PREFIX=/usr/local] [DESTDIR=]   install the program, its
#                         desktop entry, icon and man page (PREFIX=$HOME/.local
#                         for yourself alone)
#   make uninstall [PREFIX=...] [DESTDIR=]        remove what install put there
#   make package          build the Debian package into $(BUILD)
# Variants of the test command (see README):
#   make test-asan        every test under AddressSanitizer, UBSan and LeakSanitizer
#   make test-tsan        every test under ThreadSanitizer
#   make fuzz-smoke       every libFuzzer target for a bounded number of runs
BUILD ?= build
TEST_BUILD ?= build-test
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_EXTRA ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: run build test check test-asan test-tsan fuzz-smoke deps test-deps clean install uninstall package built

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

# The quick tier: the build folder of `make test`, only the targets its
# tests run, and no display at all (no Xvfb; DISPLAY, WAYLAND_DISPLAY and
# the test display unset, and the terminal and tmux variables as
# scripts/run-tests.sh leaves them). It installs nothing.
check:
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA) >/dev/null
	cmake --build $(TEST_BUILD) -j$(JOBS) --target pathmoor_tests pathmoor_host_tests session_tests
	env -u DISPLAY -u WAYLAND_DISPLAY -u PATHMOOR_TEST_DISPLAY -u TMUX -u TERMINAL \
	  scripts/test-tmpdir.sh ctest --test-dir $(TEST_BUILD) -L quick -j$(JOBS) --output-on-failure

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

# The sanitizer builds fail on any report, also one from a child process.
# They leave out the tests labelled "matrix": the real-desktop matrices
# (terminals, window managers, drag sources) run once, in `make test`.
test-asan: test-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATHMOOR_SANITIZE=address $(CMAKE_EXTRA) >/dev/null
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	scripts/run-sanitized-tests.sh address $(ASAN_BUILD) -LE matrix

test-tsan: test-deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATHMOOR_SANITIZE=thread $(CMAKE_EXTRA) >/dev/null
	cmake --build $(TSAN_BUILD) -j$(JOBS)
	scripts/run-sanitized-tests.sh thread $(TSAN_BUILD) -LE matrix

# The fuzz targets need clang; each runs over its seeds and a fixed number of
# mutations, under AddressSanitizer and UBSan.
fuzz-smoke: test-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATHMOOR_FUZZ=ON -DPATHMOOR_SANITIZE=address $(CMAKE_EXTRA) >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target pm_fuzz_targets
	scripts/run-sanitized-tests.sh address $(FUZZ_BUILD) -L fuzz

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
