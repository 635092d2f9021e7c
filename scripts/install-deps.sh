#!/usr/bin/env bash
# Installs what building Pathmoor needs (and, with --test, what its tests
# need; with --package, what `make package` needs) on Debian 12, using sudo
# when not run as root. Installs nothing that is already there.
set -euo pipefail

want=(g++ cmake make pkg-config libfltk1.3-dev libx11-dev libxcursor-dev libxinerama-dev libxrandr-dev libxfixes-dev
      libpng-dev xterm)
# GIO's headers: the terminal choice reads Cinnamon's and MATE's GSettings
# through GIO, loaded at run time, never linked.
want+=(libglib2.0-dev)
if [[ "${1:-}" == "--test" ]]; then
  want+=(libgtest-dev libgmock-dev xvfb x11-utils xdotool imagemagick clang libclang-rt-14-dev
         desktop-file-utils man-db hyperfine python3 libbenchmark-dev
         dpkg-dev groff-base binutils libglib2.0-bin tmux
         weston xwayland foot openbox xfwm4 fluxbox icewm dbus-daemon xserver-xephyr wmctrl
         x11-xserver-utils appstream libxml2-utils pcmanfm python3-gi shellcheck
         gir1.2-gtk-3.0 python3-pyqt5)
  # The real-terminal matrix (tests/terminals.cmake): Debian's terminal
  # emulators, each started with a D-Bus session of its own.
  want+=(xfce4-terminal lxterminal mate-terminal gnome-terminal konsole qterminal tilix terminator
         alacritty kitty rxvt-unicode stterm sakura terminology foot)
  # The Wayland compositor matrix: GNOME Shell, KWin and sway, headless with
  # XWayland, with native GTK 3, Qt 5, Nautilus and Dolphin drag sources.
  want+=(gnome-shell kwin-wayland sway grim qtwayland5 wayland-protocols libwayland-dev plasma-wayland-protocols
         python3-dbus nautilus dolphin)
  # The file-manager matrix: each file manager showing Pathmoor's items, and
  # a caller that hands Pathmoor socket pairs (Node.js).
  want+=(libfm-modules pcmanfm-qt caja caja-actions nemo thunar python3-nautilus kde-cli-tools libkf5service-bin
         nodejs lintian)
  # Dolphin's service menu as KDE's own file library reads it
  # (tests/tools/kio_menu_probe.cpp).
  want+=(libkf5kio-dev)
  # The file-manager matrix reads the menus on the accessibility bus; GTK 2
  # (PCManFM) speaks there only through libatk-adaptor's module.
  want+=(at-spi2-core gir1.2-atspi-2.0 libatk-adaptor)
  # The X11 drag matrix: the file managers' windows and desktops under their
  # own window managers; places that are not plain folders through GVfs
  # (trash, recent, sftp to an sshd on 127.0.0.1 only, FUSE paths); a
  # Latin-1 locale made with localedef; the desktops' terminal settings
  # (GSettings schemas of Cinnamon and MATE).
  want+=(xfdesktop4 marco muffin gvfs-backends gvfs-fuse openssh-server locales libglib2.0-dev
         cinnamon-desktop-data mate-desktop-common gsettings-desktop-schemas)
  # The desktops' terminal rows write Cinnamon's and MATE's keys with
  # gsettings through dconf, on a session bus of their own.
  want+=(dconf-service dconf-gsettings-backend)
  # The error box under X window managers (tests/e2e/box_x11_e2e.py): KWin
  # on X11; the settings schemas marco and muffin stop without; libwnck, the
  # panels' window list, asked whether it lists the box.
  want+=(kwin-x11 mate-settings-daemon-common cinnamon-settings-daemon gir1.2-wnck-3.0)
  # The X11 drag matrix's watch on the drag's messages (the RECORD extension).
  want+=(libxtst-dev)
fi
if [[ "${1:-}" == "--package" ]]; then
  want+=(dpkg-dev lintian)
fi

missing=()
# Missing means not on the machine. A package that another dpkg is working on
# at this moment (its triggers pending or running, half-configured while it
# is upgraded) is there all the same, and apt could not be run meanwhile.
for p in "${want[@]}"; do
  case "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" in
    ""|not-installed|config-files) missing+=("$p") ;;
  esac
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
