#!/bin/sh
# Open a Command Window Here, as a Nautilus script: Nautilus lists the
# programs in ~/.local/share/nautilus/scripts under Scripts in its context
# menu. It runs them in the folder it shows, with the selected items' names,
# relative to that folder, as arguments; with nothing selected there are
# none, and the command window opens in the folder itself. Only the first
# item counts, as with a drop. The name reaches pathmoor as one argument,
# made absolute so that it can never be read as an option.
case $# in
  0) target=$PWD ;;
  *)
    case $1 in
      /*) target=$1 ;;
      *) target=${PWD%/}/$1 ;;
    esac
    ;;
esac
exec pathmoor "$target"
