#!/usr/bin/env bash
# The Debian package: built with CPack from this build, its dependencies are
# those of the libraries the binary really links, lintian finds nothing
# wrong with it, dpkg and apt print its description as written, it carries
# the licence and the changelog, its binaries are hardened (when the build
# is), it installs with dpkg -i, the installed program opens a terminal in a
# folder, and dpkg -r (what apt remove runs) and dpkg -P remove every file it
# brought and the byte code that Nautilus's Python leaves beside its
# extension, and leave dpkg nothing to purge. The package never stays
# installed.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
src=$1 build=$2
export STUB=$3
# Whether the build has the hardening flags (a sanitizer, fuzz or Debug
# build has not, and its package is checked for all else).
hardened=${4:?usage: deb_roundtrip.sh SRC BUILD STUB HARDENED}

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
  # The stand-in for another extension's byte code, and the folder it kept.
  rm -f /usr/share/nautilus-python/extensions/__pycache__/pathmoor-test-other.cpython-311.pyc
  rmdir /usr/share/nautilus-python/extensions/__pycache__ 2>/dev/null || true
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
  # Built with the hardening flags: bind-now and relro (lintian checks
  # these too, and PIE and fortify), and the stack protector, which it
  # does not check.
  # (grep reads all of readelf's output: under pipefail, readelf must not
  # die of a closed pipe.)
  [[ "$hardened" == ON ]] || continue
  rel=${f#"$tmp/unpacked"}
  readelf -d "$f" | grep -c 'BIND_NOW' >/dev/null || fail "$rel is not linked with -z now"
  readelf -lW "$f" | grep -c 'GNU_RELRO' >/dev/null || fail "$rel has no RELRO segment"
  readelf -W --dyn-syms "$f" | grep -c ' UND __stack_chk_fail' >/dev/null || fail "$rel is not built with the stack protector"
done < <(find "$tmp/unpacked" -type f -print0)
[[ $elves -ge 2 ]] || fail "the package holds $elves ELF files, not the program and its display module"
[[ "$(readelf -h "$tmp/unpacked/usr/bin/pathmoor" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')" == DYN ]] ||
  fail "/usr/bin/pathmoor is not a position-independent executable"

# lintian, at its most demanding, has no error or warning, and no remark on
# hardening at any level. (It says once that it runs as root.)
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh --test installs it)"
rc=0
# Its own TMPDIR: lintian now and then leaves a database file (mldbm-*) in
# TMPDIR when it exits; it goes with this test's folder.
report=$(TMPDIR=$tmp lintian --pedantic -I --tag-display-limit 0 --fail-on error,warning "$deb" 2>&1) || rc=$?
report=$(grep -v '^running with root privileges' <<<"$report" || true)
if [[ "$hardened" == ON ]]; then
  bad=$(grep -E '^[EW]: |hardening' <<<"$report" || true)
else
  echo "this build has not the hardening flags: the package's hardening is not checked"
  bad=$(grep -E '^[EW]: ' <<<"$report" || true)
fi
[[ $rc -eq 0 && -z "$bad" ]] || fail "lintian (status $rc):
$report"
[[ -z "$report" ]] || echo "lintian remarks (neither errors nor warnings): $report"

# The description as written in the build, in dpkg's and apt's words: the
# summary, then each line indented, "." for an empty one.
want_description=$(awk 'NR == 1 { print; next } $0 == "" { print " ."; next } { print " " $0 }' "$build/package/description")
got=$(dpkg-deb -f "$deb" Description)
[[ "$got" == "$want_description" ]] || fail "dpkg-deb prints the description as
$got
not
$want_description"
got=$(apt-cache show "$deb" 2>/dev/null |
  awk 'on && !/^ / { exit } /^Description: / { sub(/^Description: /, ""); on = 1 } on')
[[ "$got" == "$want_description" ]] || fail "apt prints the description as
$got
not
$want_description"

# One maintainer script, a prerm (no ldconfig for the private module, no
# postrm), so nothing stays for a purge after a removal.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ')
[[ "$control" == "control md5sums prerm " ]] || fail "the package's control part holds $control, not control, md5sums and prerm"

# The licence and the changelog, in Debian's formats, from the repository.
doc=$tmp/unpacked/usr/share/doc/pathmoor
[[ "$(head -n1 "$doc/copyright")" == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] ||
  fail "the copyright file is not in the machine-readable format"
holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
[[ -n "$holder" ]] || fail "LICENSE has no 'Copyright (c)' line"
grep -qxF "Copyright: $holder" "$doc/copyright" || fail "the copyright file does not name '$holder'"
grep -qxF "License: Expat" "$doc/copyright" || fail "the copyright file gives no Expat licence"
# The stand-alone "License: Expat" paragraph, its text unindented, is LICENSE's.
awk '/^License: Expat$/ { n++ } n == 2 && !/^License:/ { if (/^[^ ]/) exit; sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' \
  "$doc/copyright" >"$tmp/license-text"
sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" | cmp -s - "$tmp/license-text" ||
  fail "the licence text in the copyright file is not LICENSE's: $(diff <(sed -n '/^Permission/,$p' "$src/LICENSE") "$tmp/license-text")"
zcat "$doc/changelog.gz" | cmp -s - "$src/CHANGELOG" || fail "changelog.gz is not CHANGELOG"
newest=$(dpkg-parsechangelog -l "$src/CHANGELOG" -S Version)
[[ "$newest" == "$(dpkg-deb -f "$deb" Version)" ]] || fail "CHANGELOG's newest entry is $newest, not the package's version"

# Modes as Debian wants them: folders 0755, files 0644 but for programs
# and scripts, 0755; everything belongs to root. The service menu, which a
# per-user install makes executable for KIO, is no program: 0644 here.
listing=$(dpkg-deb -c "$deb")
while read -r mode owner _ _ _ path; do
  [[ "$owner" == root/root ]] || fail "$path belongs to $owner"
  if [[ "$mode" == d* ]]; then
    [[ "$mode" == drwxr-xr-x ]] || fail "folder $path is $mode"
  elif [[ "$mode" == -rwxr-xr-x ]]; then
    f=$tmp/unpacked/${path#./}
    [[ "$(head -c4 "$f" | od -An -c | tr -d ' ')" == '177ELF' || "$(head -c2 "$f")" == '#!' ]] ||
      fail "$path is executable but neither a program nor a script"
  else
    [[ "$mode" == -rw-r--r-- ]] || fail "$path is $mode, neither -rw-r--r-- nor -rwxr-xr-x"
  fi
done <<<"$listing"
mode_of() {
  local m p
  while read -r m _ _ _ _ p; do [[ "$p" == "./${1#/}" ]] && echo "$m"; done <<<"$listing"
  return 0
}
[[ "$(mode_of /usr/bin/pathmoor)" == -rwxr-xr-x ]] || fail "/usr/bin/pathmoor is $(mode_of /usr/bin/pathmoor)"
[[ "$(mode_of /usr/share/kio/servicemenus/pathmoor.desktop)" == -rw-r--r-- ]] ||
  fail "the service menu is $(mode_of /usr/share/kio/servicemenus/pathmoor.desktop), not -rw-r--r--"

# Each line: mode, owner, size, date, time, then the path, which may hold spaces.
files=$(dpkg-deb -c "$deb" | grep -v '^d' | sed -E 's/^([^ ]+ +){5}//; s|^\./|/|' | LC_ALL=C sort)
want=$( {
  printf '%s\n' /usr/bin/pathmoor /usr/lib/pathmoor/pathmoor-display.so /usr/share/applications/pathmoor.desktop \
    /usr/share/man/man1/pathmoor.1.gz /usr/share/metainfo/org.pathmoor.Pathmoor.metainfo.xml \
    /usr/share/kio/servicemenus/pathmoor.desktop /usr/share/file-manager/actions/pathmoor.desktop \
    /usr/share/nemo/actions/pathmoor.nemo_action /usr/share/nautilus-python/extensions/pathmoor.py \
    /usr/share/doc/pathmoor/copyright /usr/share/doc/pathmoor/changelog.gz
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
cwd=$(record_field "$tmp/record" cwd)
[[ "$cwd" == "$work/sub dir" ]] || fail "the installed pathmoor started the terminal in '$cwd', not '$work/sub dir'"
out=$(desktop-file-validate /usr/share/applications/pathmoor.desktop 2>&1) || fail "installed desktop entry: $out"
out=$(appstreamcli validate --no-net --strict /usr/share/metainfo/org.pathmoor.Pathmoor.metainfo.xml 2>&1) ||
  fail "installed AppStream entry: $out"
[[ "$(man -w pathmoor)" == /usr/share/man/man1/pathmoor.1.gz ]] || fail "man finds $(man -w pathmoor 2>&1)"

# Nautilus run as root (nautilus-python imports the extension with Debian's
# Python, which writes its byte code beside it): the package's removal must
# take that file and its folder too, and leave another extension's.
ext_dir=/usr/share/nautilus-python/extensions
compile_extension() {
  /usr/bin/python3 -c 'import py_compile, sys; py_compile.compile(sys.argv[1], doraise=True)' "$ext_dir/pathmoor.py" ||
    fail "Python could not compile the installed Nautilus extension"
  pyc=$(/usr/bin/python3 -c 'import importlib.util, sys; print(importlib.util.cache_from_source(sys.argv[1]))' \
    "$ext_dir/pathmoor.py")
  [[ "$pyc" == "$ext_dir/__pycache__/pathmoor.cpython-"*.pyc && -f "$pyc" ]] || fail "no byte code at $pyc"
}
# What a removal must leave: none of the package's files, nor the byte code,
# nor dpkg's word that a folder was not empty.
check_removed() {
  local how=$1 log=$2 status f
  # With no conffiles and no postrm, dpkg forgets the package at once: not
  # "rc" (removed, its configuration kept), which only a purge would clear.
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' pathmoor 2>/dev/null || true)
  [[ -z "$status" || "$status" == "un "* ]] || fail "dpkg $how leaves pathmoor in state '$status'"
  while IFS= read -r f; do
    [[ ! -e "$f" && ! -L "$f" ]] || fail "dpkg $how left $f"
  done <<<"$files"
  [[ ! -e /usr/lib/pathmoor && ! -e /usr/share/doc/pathmoor ]] ||
    fail "dpkg $how left /usr/lib/pathmoor or /usr/share/doc/pathmoor"
  [[ ! -e "$pyc" ]] || fail "dpkg $how left the extension's byte code $pyc"
  ! grep -qi 'warning' "$log" || fail "dpkg $how warned: $(cat "$log")"
}

compile_extension
dpkg_locked -r pathmoor >"$tmp/remove.log" 2>&1 || fail "dpkg -r failed: $(cat "$tmp/remove.log")"
installed=0
check_removed -r "$tmp/remove.log"
[[ ! -e "$ext_dir/__pycache__" ]] || fail "dpkg -r left $ext_dir/__pycache__: $(ls -A "$ext_dir/__pycache__")"

# Again, purged this time, with another extension's byte code beside
# Pathmoor's, and where Python's py3clean is missing: the prerm's own
# removal, the one it falls back on, runs (with rm and rmdir alone on PATH).
installed=1
dpkg_locked -i "$deb" >"$tmp/install.log" || fail "dpkg -i failed: $(cat "$tmp/install.log")"
compile_extension
other="$ext_dir/__pycache__/pathmoor-test-other.cpython-311.pyc"
touch "$other"
mkdir "$tmp/bare-bin"
ln -s "$(command -v rm)" "$(command -v rmdir)" "$tmp/bare-bin/"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./prerm >"$tmp/prerm"
PATH=$tmp/bare-bin /bin/sh -e "$tmp/prerm" remove >"$tmp/prerm.log" 2>&1 ||
  fail "the prerm without py3clean failed: $(cat "$tmp/prerm.log")"
[[ ! -e "$pyc" ]] || fail "the prerm without py3clean left $pyc"
[[ -f "$other" ]] || fail "the prerm removed another extension's byte code"
compile_extension
dpkg_locked -P pathmoor >"$tmp/purge.log" 2>&1 || fail "dpkg -P failed: $(cat "$tmp/purge.log")"
installed=0
[[ -f "$other" ]] || fail "dpkg -P removed another extension's byte code"
rm -f "$other"
rmdir "$ext_dir/__pycache__"
check_removed -P "$tmp/purge.log"
echo "package ok: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends"
