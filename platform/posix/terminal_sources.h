// Where the terminal a user or a system chose is written down: the
// desktops' settings (files, and GSettings keys read through GIO) and the
// cross-desktop lists of preferred terminals that xdg-terminal-exec reads.
// terminal_choice.cpp puts them in order and resolves what they name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pm {

// Whose choice a source holds: the user's own files and keys, or the
// system's (the copies in $XDG_CONFIG_DIRS, a schema's default, the data
// directories' lists).
enum class ChoiceTier { User, System };

// A terminal named by a setting or a list.
struct NamedTerminal {
    std::string name;       // a program (a name or an absolute path), or a desktop entry id
    bool isEntry = false;   // name is a desktop entry id
    std::string action;     // the entry's action, or empty
    std::string execArg;    // the option that makes it run a program, where the setting gives one
    std::string source;     // what named it, for the error line
};

// The desktops in use, from XDG_CURRENT_DESKTOP, upper-cased, in its order.
std::vector<std::string> DesktopNames();

// The config directories of a tier: $XDG_CONFIG_HOME (else ~/.config) for
// the user; each absolute entry of $XDG_CONFIG_DIRS (else /etc/xdg) for the
// system.
std::vector<std::string> ConfigDirs(ChoiceTier tier);

// Reads key in section ("" for lines before any section header) of an
// ini-style file. KDE's "[$e]"-style key suffixes are ignored.
std::string ReadIniValue(const std::string &path, const std::string &section, const std::string &key);

// Reads the desktops' settings once per launch. GSettings keys are read
// only on the desktops that keep their terminal there (Cinnamon, MATE), so
// GIO is loaded on those alone.
class DesktopSettings {
public:
    // The terminals the settings of the desktops in use name, in the order
    // XDG_CURRENT_DESKTOP lists them (KDE, Xfce and LXDE's files when it is
    // empty), for one tier.
    std::vector<NamedTerminal> Terminals(ChoiceTier tier);

    // The entries of the xdg-terminals.list files of one tier, in order,
    // less those an earlier list excluded ("-id"); the user's lists are
    // read first, so their exclusions hold for the system's.
    std::vector<NamedTerminal> ListEntries(ChoiceTier tier);

    // Why GSettings could not be read, for the error line, or empty.
    const std::vector<std::string> &Problems() const { return problems_; }

private:
    struct KeyValues {
        std::string userExec, userExecArg, defaultExec, defaultExecArg;
    };
    const KeyValues &GSettingsTerminal(const std::string &schema);
    void ReadLists();

    std::vector<std::pair<std::string, KeyValues>> gsettings_;
    bool listsRead_ = false;
    std::vector<NamedTerminal> userLists_, systemLists_;
    std::vector<std::string> problems_;
};

}  // namespace pm
