#!/usr/bin/env bash
# make install and make uninstall, as a person runs them: a per-user
# install to ~/.local and a staged install to the default prefix under
# DESTDIR. Each installs exactly the expected files, the installed program
# opens a terminal in a folder, and uninstall removes those files and
# nothing else.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
src=$1 build=$2
export STUB=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pathmoor-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

icon_sizes=(16 22 24 32 48 64 128 256)
expected_files=(
  bin/pathmoor
  lib/pathmoor/pathmoor-display.so
  share/applications/pathmoor.desktop
  share/man/man1/pathmoor.1.gz
  share/metainfo/org.pathmoor.Pathmoor.metainfo.xml
  share/kio/servicemenus/pathmoor.desktop
  share/file-manager/actions/pathmoor.desktop
  share/nemo/actions/pathmoor.nemo_action
  share/nautilus-python/extensions/pathmoor.py
)
for size in "${icon_sizes[@]}"; do
  expected_files+=("share/icons/hicolor/${size}x${size}/apps/pathmoor.png")
done

pm_make() { make -C "$src" --no-print-directory BUILD="$build" JOBS=1 "$@"; }

# files_under DIR: every file and link below DIR, relative, sorted.
files_under() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }

check_installed() {
  local root=$1 label=$2
  local want got
  want=$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)
  got=$(files_under "$root")
  [[ "$got" == "$want" ]] || fail "$label installed
$got
but should install
$want"
  [[ -x "$root/bin/pathmoor" ]] || fail "$label: bin/pathmoor is not executable"
  out=$(desktop-file-validate "$root/share/applications/pathmoor.desktop" 2>&1) ||
    fail "$label: the installed desktop entry is not valid: $out"
  err=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/pathmoor.1.gz" 2>&1 >/dev/null) ||
    fail "$label: the installed man page does not render: $err"
  [[ -z "$err" ]] || fail "$label: the installed man page warns: $err"
  found=$(MANPATH="$root/share/man" man -w pathmoor) || fail "$label: man does not find the page"
  [[ "$found" == "$root/share/man/man1/pathmoor.1.gz" ]] || fail "$label: man finds $found"
  check_icons "$root/share/icons/hicolor" "$label"
  out=$(appstreamcli validate --no-net --strict "$root/share/metainfo/org.pathmoor.Pathmoor.metainfo.xml" 2>&1) ||
    fail "$label: the installed AppStream entry is not valid: $out"
  # KIO runs a service menu from a user's data folder only when it is
  # executable.
  [[ -x "$root/share/kio/servicemenus/pathmoor.desktop" ]] || fail "$label: the service menu is not executable"
  local installed shipped
  while read -r installed shipped; do
    cmp -s "$root/$installed" "$src/data/filemanager/$shipped" || fail "$label: $installed is not $shipped"
  done <<'EOF2'
share/kio/servicemenus/pathmoor.desktop pathmoor-servicemenu.desktop
share/file-manager/actions/pathmoor.desktop pathmoor.fma.desktop
share/nemo/actions/pathmoor.nemo_action pathmoor.nemo_action
EOF2
  # The Nautilus extension finds the pathmoor installed beside it.
  local found_bin
  found_bin=$(/usr/bin/python3 -c 'import importlib.util, sys
spec = importlib.util.spec_from_file_location("ext", sys.argv[1])
ext = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ext)
print(ext.find_pathmoor())' "$root/share/nautilus-python/extensions/pathmoor.py") ||
    fail "$label: the Nautilus extension does not load"
  [[ "$found_bin" == "$(realpath "$root/bin/pathmoor")" || "$found_bin" == "$root/bin/pathmoor" ]] ||
    fail "$label: the Nautilus extension finds '$found_bin', not $root/bin/pathmoor"
}

# The icons have the hicolor sizes, and every one is scaled from the 32's
# own pels: 64, 128 and 256 are exactly the 32 with each pel made a square,
# and no size has a colour the 32 lacks (a smoothing scaler makes blends).
check_icons() {
  local dir=$1 label=$2 size geometry
  local raw=$tmp/icons
  mkdir -p "$raw"
  for size in "${icon_sizes[@]}"; do
    geometry=$(identify -format '%wx%h' "$dir/${size}x${size}/apps/pathmoor.png") ||
      fail "$label: the $size icon is not an image"
    [[ "$geometry" == "${size}x${size}" ]] || fail "$label: the $size icon is $geometry"
    stream -map rgba -storage-type char "$dir/${size}x${size}/apps/pathmoor.png" "$raw/$size.rgba" ||
      fail "$label: cannot read the pels of the $size icon"
  done
  python3 - "$raw" "$label" "${icon_sizes[@]}" <<'PY' || exit 1
import sys
raw, label, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
def pels(size):
    data = open(f"{raw}/{size}.rgba", "rb").read()
    assert len(data) == size * size * 4, f"{label}: the {size} icon has {len(data)} bytes of pels"
    return [[data[(y * size + x) * 4:(y * size + x) * 4 + 4] for x in range(size)] for y in range(size)]
base = pels(32)
colours = {p for row in base for p in row}
for size in sizes:
    icon = pels(size)
    if size % 32 == 0:
        k = size // 32
        wrong = sum(1 for y in range(size) for x in range(size) if icon[y][x] != base[y // k][x // k])
        if wrong:
            sys.exit(f"FAIL: {label}: the {size} icon differs from the 32 scaled {k} times in {wrong} pels")
    blends = {p for row in icon for p in row} - colours
    if blends:
        sys.exit(f"FAIL: {label}: the {size} icon has {len(blends)} colours the 32 lacks (not its own pels)")
    # Opaque throughout, as the icon itself is.
    if any(p[3] != 255 for row in icon for p in row):
        sys.exit(f"FAIL: {label}: the {size} icon has pels that are not opaque")
PY
}

# A folder with a space, and a file in it, to open a terminal for.
work="$tmp/Work dir"
mkdir -p "$work" "$tmp/elsewhere"
: >"$work/notes.txt"

# 1. Per user, into ~/.local, as documented.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
mkdir -p "$HOME/.local/share/applications" "$XDG_CONFIG_HOME"
: >"$HOME/.local/share/applications/neighbour.desktop"

# What GLib opens folders with (gio open, xdg-open, "Show in folder"): the
# default written down, else the first application registered for them. GLib
# lists an entry only while its program is on PATH.
folders_handled_by() { env PATH="$HOME/.local/bin:$PATH" gio mime inode/directory 2>&1; }
folders_before=$(folders_handled_by | sed -n 1p)

pm_make install PREFIX="$HOME/.local" >"$tmp/install.log" 2>&1 || fail "make install failed: $(cat "$tmp/install.log")"
mv "$HOME/.local/share/applications/neighbour.desktop" "$tmp/neighbour.desktop"
check_installed "$HOME/.local" "per-user install"
mv "$tmp/neighbour.desktop" "$HOME/.local/share/applications/neighbour.desktop"

# The default for folders is what it was, also once the folder's cache of
# types is brought up to date (as the README says, and desktops do): a
# per-user entry comes first, so one that claimed folders would win.
update-desktop-database "$HOME/.local/share/applications" >"$tmp/udd.log" 2>&1 ||
  fail "update-desktop-database failed: $(cat "$tmp/udd.log")"
folders_after=$(folders_handled_by)
[[ "$(head -n1 <<<"$folders_after")" == "$folders_before" ]] ||
  fail "installing Pathmoor changed the default for folders from '$folders_before' to: $folders_after"
! grep -q 'pathmoor' <<<"$folders_after" || fail "Pathmoor is registered for folders: $folders_after"
rm -f "$HOME/.local/share/applications/mimeinfo.cache"
echo "default for folders before and after the install: $folders_before"

# Autostart, as the README says: the installed entry copied into
# ~/.config/autostart. A session starts it with no file, as GLib's launcher
# does here: the drop window opens, with no terminal and no error box.
install -D -m 644 "$HOME/.local/share/applications/pathmoor.desktop" "$XDG_CONFIG_HOME/autostart/pathmoor.desktop"
check_autostart "$HOME/.local/bin/pathmoor" "$XDG_CONFIG_HOME/autostart/pathmoor.desktop" "$tmp"
rm -r "$XDG_CONFIG_HOME/autostart"

# With ~/.local/bin on PATH, man finds the page with no MANPATH set.
found=$(env -u MANPATH PATH="$HOME/.local/bin:/usr/bin:/bin" man -w pathmoor) ||
  fail "man does not find the per-user page through PATH"
[[ "$found" == "$HOME/.local/share/man/man1/pathmoor.1.gz" ]] || fail "man pathmoor finds $found"

check_window_route "$HOME/.local/bin/pathmoor" "$tmp"
run_with_stub "$HOME/.local/bin/pathmoor" "$tmp/elsewhere" "$work/notes.txt" "$tmp/record1"
cwd=$(record_field "$tmp/record1" cwd)
[[ "$cwd" == "$work" ]] || fail "the terminal started in '$cwd', not in '$work'"

# The desktop entry's own command line, run by a desktop launcher (GLib's)
# for a folder chosen under "Open With": the terminal opens in that folder.
(cd "$tmp/elsewhere" && env -u TMUX PATH="$HOME/.local/bin:$PATH" XDG_DATA_HOME="$HOME/.local/share" \
    DISPLAY="$PATHMOOR_TEST_DISPLAY" TERMINAL="$STUB" PATHMOOR_STUB_RECORD="$tmp/record2" \
    gio launch "$HOME/.local/share/applications/pathmoor.desktop" "$work") >"$tmp/gio.log" 2>&1 ||
  fail "gio launch of the installed desktop entry failed: $(cat "$tmp/gio.log")"
wait_for_file "$tmp/record2" || fail "the desktop entry started no terminal for $work"
cwd=$(record_field "$tmp/record2" cwd)
[[ "$cwd" == "$work" ]] || fail "from the desktop entry the terminal started in '$cwd', not in '$work'"

pm_make uninstall PREFIX="$HOME/.local" >"$tmp/uninstall.log" 2>&1 || fail "make uninstall failed: $(cat "$tmp/uninstall.log")"
left=$(files_under "$HOME/.local")
[[ "$left" == "share/applications/neighbour.desktop" ]] ||
  fail "uninstall left or removed the wrong files; now there is: $left"
# Pathmoor's own folder goes with its files; the shared ones stay.
[[ ! -e "$HOME/.local/lib/pathmoor" ]] || fail "uninstall left the folder lib/pathmoor"
[[ -d "$HOME/.local/share/man/man1" ]] || fail "uninstall removed the shared folder share/man/man1"
# A second uninstall finds nothing to do and does not fail.
pm_make uninstall PREFIX="$HOME/.local" >"$tmp/uninstall.log" 2>&1 || fail "a second make uninstall failed: $(cat "$tmp/uninstall.log")"

# 2. The default prefix, staged under DESTDIR: nothing reaches /usr/local.
before=$(ls -la /usr/local/bin/pathmoor 2>&1 || true)
pm_make install DESTDIR="$tmp/stage" >"$tmp/install.log" 2>&1 || fail "make install DESTDIR failed: $(cat "$tmp/install.log")"
check_installed "$tmp/stage/usr/local" "staged install"
after=$(ls -la /usr/local/bin/pathmoor 2>&1 || true)
[[ "$before" == "$after" ]] || fail "a DESTDIR install touched /usr/local/bin/pathmoor"
pm_make uninstall DESTDIR="$tmp/stage" >"$tmp/uninstall.log" 2>&1 || fail "make uninstall DESTDIR failed: $(cat "$tmp/uninstall.log")"
left=$(files_under "$tmp/stage")
[[ -z "$left" ]] || fail "staged uninstall left: $left"

# 3. A relative prefix is refused before anything is installed.
if (cd "$tmp" && pm_make install PREFIX=relative/prefix >"$tmp/rel.log" 2>&1); then
  fail "make install accepted a relative PREFIX"
fi
grep -q "PREFIX must be an absolute path" "$tmp/rel.log" || fail "no clear message for a relative PREFIX: $(cat "$tmp/rel.log")"
[[ ! -e "$src/relative" && ! -e "$tmp/relative" ]] || fail "a relative PREFIX installed something"
echo "install and uninstall ok"
