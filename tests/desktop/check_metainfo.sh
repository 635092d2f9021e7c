#!/usr/bin/env bash
# The AppStream entry that the build writes: appstreamcli finds nothing to
# remark (without the network), its id is its file's name, it launches the
# desktop entry that Pathmoor installs, its licence is LICENSE's, its newest
# release is this version, and its screenshots are the ones in docs/ that
# the README shows.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
src=$1 build=$2 version=$3
shopt -s nullglob
files=("$build"/data/*.metainfo.xml)
[[ ${#files[@]} -eq 1 ]] || fail "the build holds ${#files[@]} metainfo files: ${files[*]}"
file=${files[0]}

out=$(appstreamcli validate --no-net --strict "$file" 2>&1) || fail "appstreamcli validate: $out"
grep -qE '^[EWI]: ' <<<"$out" && fail "appstreamcli has remarks: $out"

# xpath EXPR: the text of EXPR in the entry.
xpath() { xmllint --xpath "$1" "$file" 2>/dev/null; }
id=$(xpath 'string(/component/id)')
[[ "$(basename "$file")" == "$id.metainfo.xml" ]] || fail "the file $(basename "$file") is not named after its id $id"
[[ "$id" =~ ^[a-z][a-z0-9]*(\.[A-Za-z0-9_-]+){2,}$ ]] || fail "the id '$id' is not reverse-DNS"
[[ "$(xpath 'string(/component/@type)')" == desktop-application ]] || fail "not a desktop-application"

# The licence is the one in LICENSE; the metadata's own stays free to reuse.
[[ "$(xpath 'string(/component/project_license)')" == MIT && "$(head -n1 "$src/LICENSE")" == "MIT License" ]] ||
  fail "the project licence is '$(xpath 'string(/component/project_license)')', LICENSE begins '$(head -n1 "$src/LICENSE")'"
[[ "$(xpath 'string(/component/metadata_license)')" == CC0-1.0 ]] || fail "the metadata licence is not CC0-1.0"

launchable=$(xpath 'string(/component/launchable[@type="desktop-id"])')
[[ -f "$src/data/$launchable" ]] || fail "the launchable '$launchable' is not Pathmoor's desktop entry"
[[ "$(xpath 'string(/component/provides/binary)')" == pathmoor ]] || fail "it does not provide the binary pathmoor"

newest=$(xpath 'string(/component/releases/release[1]/@version)')
[[ "$newest" == "$version" ]] || fail "the newest release is '$newest', not this version $version"
[[ "$(xpath 'string(/component/content_rating/@type)')" == oars-1.1 ]] || fail "no OARS content rating"

count=$(xpath 'count(/component/screenshots/screenshot)')
[[ "$count" -ge 2 ]] || fail "$count screenshots, want the window and a terminal"
for i in $(seq 1 "$count"); do
  url=$(xpath "string(/component/screenshots/screenshot[$i]/image)")
  [[ "$url" == https://* ]] || fail "screenshot $i is not an https address: $url"
  name=${url##*/}
  [[ -f "$src/docs/$name" ]] || fail "screenshot $i, $name, is not in docs/"
  [[ "$(identify -format '%m' "$src/docs/$name")" == PNG ]] || fail "docs/$name is not a PNG"
  grep -qF "(docs/$name)" "$src/README.md" || fail "the README does not show docs/$name"
done
echo "metainfo ok: $file ($id)"
