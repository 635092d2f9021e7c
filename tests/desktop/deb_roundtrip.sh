#!/usr/bin/env bash
# The Debian package: built with CPack from this build, its dependencies are
# those of the libraries the binary really links, it installs with dpkg -i,
# the installed program opens a terminal in a folder, and dpkg -r removes
# every file it brought. The package never stays installed.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
src=$1 build=$2
export STUB=$3

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: installing a Debian package needs root (dpkg -i); run the tests as root to include it"
  exit 77
fi
# One package test at a time on this machine, whichever build runs it: the
# package name and /usr/bin/pathmoor are shared by all of them.
exec 9>/run/lock/pathmoor-package-test.lock
flock -w 600 9 || fail "another package test holds the lock for ten minutes"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' pathmoor 2>/dev/null || true)
if [[ -n "$status" && "$status" != "un "* ]]; then
  echo "SKIP: dpkg already knows a pathmoor package on this machine ($status); it is left as it is"
  exit 77
fi
[[ ! -e /usr/bin/pathmoor ]] || { echo "SKIP: /usr/bin/pathmoor already exists and is not ours"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pathmoor-deb.XXXXXX")
installed=0
cleanup() {
  if [[ $installed -eq 1 ]]; then dpkg_locked -P pathmoor >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# dpkg with a few tries while another dpkg or apt holds the lock.
dpkg_locked() {
  local i out
  for i in $(seq 1 60); do
    if out=$(dpkg "$@" 2>&1); then printf '%s\n' "$out"; return 0; fi
    grep -qi 'lock' <<<"$out" || { printf '%s\n' "$out" >&2; return 1; }
    sleep 1
  done
  printf '%s\n' "$out" >&2
  return 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
debs=("$tmp"/pkg/pathmoor_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

# Every library that an ELF file in the package needs comes from a package
# the .deb depends on: the program and its display module alike.
depends=$(dpkg-deb -f "$deb" Depends)
[[ -n "$depends" ]] || fail "the package has no Depends"
dpkg-deb -x "$deb" "$tmp/unpacked"
elves=0
while IFS= read -r -d '' f; do
  [[ "$(head -c4 "$f" | od -An -c | tr -d ' ')" == '177ELF' ]] || continue
  elves=$((elves + 1))
  mapfile -t needed < <(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [[ ${#needed[@]} -gt 0 ]] || fail "readelf found no libraries in $f"
  for lib in "${needed[@]}"; do
    # ldd names the dynamic loader by its path alone (a program that carries
    # its own C++ runtime lists the loader among its libraries).
    libpath=$(ldd "$f" | awk -v l="$lib" '$1 == l { print $3 } $2 !~ /^=>/ && $1 ~ ("/" l "$") { print $1 }')
    [[ -n "$libpath" ]] || fail "ldd does not resolve $lib for $f"
    owner=$(dpkg -S "$(readlink -f "$libpath")" 2>/dev/null | head -n1 | cut -d: -f1) ||
      owner=$(dpkg -S "$libpath" 2>/dev/null | head -n1 | cut -d: -f1) || true
    [[ -n "$owner" ]] || fail "no package owns $libpath"
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
      fail "$lib (for ${f#"$tmp/unpacked"}) comes from $owner, which is not in Depends: $depends"
  done
done < <(find "$tmp/unpacked" -type f -print0)
[[ $elves -ge 2 ]] || fail "the package holds $elves ELF files, not the program and its display module"

# Each line: mode, owner, size, date, time, then the path, which may hold spaces.
files=$(dpkg-deb -c "$deb" | grep -v '^d' | sed -E 's/^([^ ]+ +){5}//; s|^\./|/|' | LC_ALL=C sort)
want=$( {
  printf '%s\n' /usr/bin/pathmoor /usr/lib/pathmoor/pathmoor-display.so /usr/share/applications/pathmoor.desktop \
    /usr/share/man/man1/pathmoor.1.gz /usr/share/metainfo/org.pathmoor.Pathmoor.metainfo.xml \
    /usr/share/kio/servicemenus/pathmoor.desktop /usr/share/file-manager/actions/pathmoor.desktop \
    /usr/share/nemo/actions/pathmoor.nemo_action /usr/share/nautilus-python/extensions/pathmoor.py
  for size in 16 22 24 32 48 64 128 256; do
    echo "/usr/share/icons/hicolor/${size}x${size}/apps/pathmoor.png"
  done
} | LC_ALL=C sort)
[[ "$files" == "$want" ]] || fail "the package holds
$files
but should hold
$want"

installed=1
dpkg_locked -i "$deb" >"$tmp/install.log" || fail "dpkg -i failed: $(cat "$tmp/install.log")"
[[ "$(dpkg-query -W -f='${db:Status-Abbrev}' pathmoor)" == "ii "* ]] || fail "dpkg does not show pathmoor installed"

work="$tmp/Project folder"
mkdir -p "$work/sub dir" "$tmp/elsewhere"
[[ "$(command -v pathmoor)" == /usr/bin/pathmoor ]] || fail "pathmoor on PATH is $(command -v pathmoor), not /usr/bin/pathmoor"
check_window_route /usr/bin/pathmoor "$tmp"
run_with_stub /usr/bin/pathmoor "$tmp/elsewhere" "$work/sub dir" "$tmp/record"
cwd=$(head -n1 "$tmp/record")
[[ "$cwd" == "$work/sub dir" ]] || fail "the installed pathmoor started the terminal in '$cwd', not '$work/sub dir'"
out=$(desktop-file-validate /usr/share/applications/pathmoor.desktop 2>&1) || fail "installed desktop entry: $out"
out=$(appstreamcli validate --no-net --strict /usr/share/metainfo/org.pathmoor.Pathmoor.metainfo.xml 2>&1) ||
  fail "installed AppStream entry: $out"
[[ -x /usr/share/kio/servicemenus/pathmoor.desktop ]] || fail "the package's service menu is not executable"
[[ "$(man -w pathmoor)" == /usr/share/man/man1/pathmoor.1.gz ]] || fail "man finds $(man -w pathmoor 2>&1)"

dpkg_locked -r pathmoor >"$tmp/remove.log" || fail "dpkg -r failed: $(cat "$tmp/remove.log")"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' pathmoor 2>/dev/null || true)
[[ "$status" != "ii "* ]] || fail "pathmoor is still installed after dpkg -r"
while IFS= read -r f; do
  [[ ! -e "$f" && ! -L "$f" ]] || fail "dpkg -r left $f"
done <<<"$files"
[[ ! -e /usr/lib/pathmoor ]] || fail "dpkg -r left /usr/lib/pathmoor"
dpkg_locked -P pathmoor >/dev/null || true
installed=0
status=$(dpkg-query -W -f='${db:Status-Abbrev}' pathmoor 2>/dev/null || true)
[[ -z "$status" || "$status" == "un "* ]] || fail "dpkg still knows pathmoor after purge: $status"
echo "package ok: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends"
