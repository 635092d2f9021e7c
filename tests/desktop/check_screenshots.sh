#!/usr/bin/env bash
# scripts/screenshots.sh still makes the README's screenshots: run under its
# own Xvfb, it writes the framed drop window (mostly the window's magenta,
# below a title bar) and the terminal that a drop opened, titled; and the
# pictures in docs/ have the sizes it makes now, so they show the window as
# it is.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
src=$1 build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pathmoor-shots-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# The script's demonstration folder goes under this test's own folder.
TMPDIR=$tmp bash "$src/scripts/screenshots.sh" "$build" "$tmp/out" >"$tmp/log" 2>&1 ||
  fail "screenshots.sh failed: $(cat "$tmp/log")"

for name in window terminal; do
  made=$tmp/out/screenshot-$name.png
  [[ "$(identify -format '%m' "$made")" == PNG ]] || fail "$name: not a PNG"
  size=$(identify -format '%wx%h' "$made")
  committed=$(identify -format '%wx%h' "$src/docs/screenshot-$name.png") || fail "docs/screenshot-$name.png is missing"
  [[ "$size" == "$committed" ]] ||
    fail "docs/screenshot-$name.png is $committed but the window now gives $size: run scripts/screenshots.sh"
done

# share PNG COLOUR: the share of PNG's pels that have COLOUR, in percent.
share() { convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -colorspace gray -format '%[fx:round(100*mean)]' info:; }
read -r w h < <(identify -format '%w %h\n' "$tmp/out/screenshot-window.png")
# The window is 208 x 77 pels; the frame adds a title bar and borders.
(( w >= 208 && h >= 77 + 10 )) || fail "the window's picture is ${w}x$h: no frame around the 208 x 77 window"
magenta=$(share "$tmp/out/screenshot-window.png" '#FF00FF')
(( magenta >= 50 )) || fail "the window's picture is only $magenta% magenta"
# The terminal's top rows are its title bar, not the white of its text area.
convert "$tmp/out/screenshot-terminal.png" -crop "x8+0+0" +repage "$tmp/top.png"
white=$(share "$tmp/top.png" '#FFFFFF')
(( white < 50 )) || fail "the terminal's picture has no title bar"
echo "screenshots ok: $(cat "$tmp/log" | tr '\n' ' ')"
