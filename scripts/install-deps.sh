#!/usr/bin/env bash
# Installs what building Pathmoor needs (and, with --test, what its tests
# need; with --package, what `make package` needs) on Debian 12, using sudo
# when not run as root. Installs nothing that is already there.
set -euo pipefail

want=(g++ cmake make pkg-config libfltk1.3-dev libx11-dev libxcursor-dev libxinerama-dev libxfixes-dev
      libpng-dev xterm)
if [[ "${1:-}" == "--test" ]]; then
  want+=(libgtest-dev libgmock-dev xvfb x11-utils xdotool imagemagick clang libclang-rt-14-dev
         desktop-file-utils man-db hyperfine python3 libbenchmark-dev
         dpkg-dev groff-base binutils libglib2.0-bin tmux
         python3-gi gir1.2-gtk-3.0 python3-pyqt5 dbus-daemon)
fi
if [[ "${1:-}" == "--package" ]]; then
  want+=(dpkg-dev)
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
