// Desktop entries (the freedesktop.org desktop entry format): found by their
// id in the applications folders of the data directories, read, and their
// Exec line split into arguments by the format's own quoting rules. No
// shell reads any of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// The keys of one group of an entry that choosing a terminal needs.
struct DesktopEntry {
    std::string path;                // the file it was read from
    std::vector<std::string> exec;   // the Exec line's arguments, field codes removed
    std::string tryExec;
    std::string type;
    bool hidden = false;
    std::vector<std::string> categories;
    // The keys of the xdg-terminal-exec convention, for terminals Pathmoor
    // does not know: the options that set the title, the working directory
    // and the program to run ("" when absent).
    std::string argTitle, argDir, argExec;
};

// The data directories, most important first: $XDG_DATA_HOME (else
// ~/.local/share), then each absolute entry of $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share).
std::vector<std::string> DataDirs();

// The entry with this id ("org.kde.konsole.desktop"), from the first
// applications folder that has it; a '-' in the id may stand for a
// subfolder ("kde-konsole.desktop" is kde/konsole.desktop). The action's
// own group supplies Exec when action is given. Nothing when no file has it
// or the group is missing.
std::optional<DesktopEntry> FindDesktopEntry(std::string_view id, std::string_view action = {});

// Reads the [Desktop Entry] group of a file, or the [Desktop Action ACTION]
// group's Exec when action is given.
std::optional<DesktopEntry> ReadDesktopEntry(const std::string &path, std::string_view action = {});

// The arguments of an Exec value as it stands in the file: the format's
// escapes (\s \n \t \r \\) are undone, then the value is split at spaces,
// with double-quoted arguments taken whole (\" \` \$ \\ inside them stand
// for the character), "%%" is a '%' and every other field code is removed
// (an argument that was a field code alone goes). Nothing when the quoting
// is broken.
std::optional<std::vector<std::string>> SplitExec(std::string_view value);

}  // namespace pm
