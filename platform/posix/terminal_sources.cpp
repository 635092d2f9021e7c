/*
 * Gathers the terminals that the user's and the system's settings name, each with the place it
 * came from. DesktopSettings::Terminals reads per-desktop settings, from ini-style files or
 * through GSettings, while ListEntries serves the xdg-terminals.list files. Both take a tier, so
 * user choices stay apart from system ones. GSettings values and parsed lists are kept in the
 * object after the first request, so asking for the other tier reads nothing again; the ini files
 * are read on each call. Environment variables decide which desktops and directories count.
 */
#include "posix/terminal_sources.h"

#include <sys/stat.h>

#include <cctype>
#include <set>

#include "platform/text.h"
#include "posix/file_text.h"
#include "posix/gio_loader.h"

namespace pm {
namespace {

// How much of a settings file or list is read: far more than any holds.
constexpr size_t kSettingsReadLimit = 1 << 20;

using posix::Trim;

// Empty fields are kept, so callers drop them: "a::b" gives "a", "" and "b", and an empty string
// gives one empty field.
std::vector<std::string> SplitColons(const std::string &all) {
    std::vector<std::string> out;
    size_t start = 0;
    // With <=, a trailing colon still yields its last field: for "a:" the second pass starts at 2,
    // the length, adds "" and moves start to 3, which ends the loop.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A setting that names a program: its first word, less a ".desktop"
// suffix; Xfce's Debian helper stands for x-terminal-emulator.
NamedTerminal ProgramSetting(const std::string &value, std::string source, std::string execArg = {}) {
    // Without a blank, find_first_of gives npos and the whole value is the word. "konsole.desktop
    // -e" becomes "konsole"; a bare ".desktop" becomes empty, which Terminals filters out. Callers
    // trim first, since a leading blank would make the word empty.
    std::string word = value.substr(0, value.find_first_of(" \t"));
    if (word.ends_with(".desktop")) word.resize(word.size() - 8);
    if (word == "debian-x-terminal-emulator") word = "x-terminal-emulator";
    return {word, false, {}, std::move(execArg), std::move(source)};
}

// KDE names a desktop entry by its id, with or without the suffix.
NamedTerminal EntrySetting(const std::string &value, std::string source) {
    // The suffix is made uniform, so "org.kde.konsole" and "org.kde.konsole.desktop" give the same
    // id. The true below marks the name as an entry id, not a program.
    std::string id = value;
    if (!id.ends_with(".desktop")) id += ".desktop";
    return {id, true, {}, {}, std::move(source)};
}

// The session bus GSettings' usual backend (dconf) asks to watch its keys.
// Without one, GLib would start a bus of its own (dbus-launch), which would
// outlive Pathmoor, so the keys are not read then.
bool HasSessionBus() {
    // A bus address in the environment is enough and is not tried out; without one, the runtime
    // directory must hold a real socket named bus.
    if (!GetEnv("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
    std::string runtime = GetEnv("XDG_RUNTIME_DIR");
    struct stat st;
    return !runtime.empty() && runtime[0] == '/' && ::stat((runtime + "/bus").c_str(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

// A string value, or empty for none (or another type).
std::string TakeString(const posix::GioApi &gio, GVariant *value) {
    // Takes over the caller's reference. The text belongs to the variant, so it is copied before
    // the unref. GSettings returns null for a user value that was not set, which ends up as empty
    // here.
    if (value == nullptr) return {};
    std::string out;
    if (gio.g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = gio.g_variant_get_string(value, nullptr);
    gio.g_variant_unref(value);
    return out;
}

}  // namespace

// Names come out in upper case, which the comparisons in Terminals rely on; order and duplicates
// are kept.
std::vector<std::string> DesktopNames() {
    std::vector<std::string> names;
    for (std::string name : SplitColons(GetEnv("XDG_CURRENT_DESKTOP"))) {
        for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// The user tier gives at most one directory: a relative XDG_CONFIG_HOME is passed over for
// ~/.config, and with no absolute HOME either the result is empty. /etc/xdg stands in only for an
// unset or empty XDG_CONFIG_DIRS, not for one whose entries are all relative.
std::vector<std::string> ConfigDirs(ChoiceTier tier) {
    std::vector<std::string> dirs;
    if (tier == ChoiceTier::User) {
        std::string xdg = GetEnv("XDG_CONFIG_HOME");
        std::string home = GetEnv("HOME");
        if (!xdg.empty() && xdg[0] == '/') dirs.push_back(xdg);
        else if (!home.empty() && home[0] == '/') dirs.push_back(home + "/.config");
        return dirs;
    }
    std::string all = GetEnv("XDG_CONFIG_DIRS");
    if (all.empty()) all = "/etc/xdg";
    for (const std::string &dir : SplitColons(all))
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
    return dirs;
}

// An unreadable file, a missing key and an empty value all give an empty string. Keys before any
// header belong to section "".
std::string ReadIniValue(const std::string &path, const std::string &section, const std::string &key) {
    std::string text;
    if (!posix::ReadFilePrefix(path, kSettingsReadLimit, &text)) return {};
    std::string current;
    std::string value;
    posix::ForEachLine(text, [&](std::string_view line) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') return true;
        if (t[0] == '[') {
            size_t close = t.find(']');
            current = close == std::string::npos ? std::string() : t.substr(1, close - 1);
            return true;
        }
        if (current != section) return true;
        size_t eq = t.find('=');
        if (eq == std::string::npos) return true;
        // Only the first '=' splits the line, so the value may hold more of them.
        // "TerminalApplication[$e]=konsole" is cut at the bracket and matches the key
        // TerminalApplication.
        std::string k = Trim(std::string_view(t).substr(0, eq));
        size_t bracket = k.find('[');
        if (bracket != std::string::npos) k = Trim(std::string_view(k).substr(0, bracket));
        if (k != key) return true;
        value = Trim(std::string_view(t).substr(eq + 1));
        return false;
    });
    return value;
}

// The result is a reference into gsettings_, to which a call for a new schema appends; Terminals
// is done with it before it asks for another.
const DesktopSettings::KeyValues &DesktopSettings::GSettingsTerminal(const std::string &schemaId) {
    for (const auto &[id, values] : gsettings_)
        if (id == schemaId) return values;
    KeyValues values;
    const posix::GioApi *gio = nullptr;
    if (!HasSessionBus()) {
        problems_.push_back("GSettings " + schemaId + " not read (no session bus)");
    } else if ((gio = posix::LoadGio()) == nullptr) {
        problems_.push_back("GSettings " + schemaId + " not read (libgio-2.0.so.0 cannot be loaded)");
    } else if (GSettingsSchemaSource *source = gio->g_settings_schema_source_get_default()) {
        // Looked up first: GSettings aborts the program for a schema that
        // is not installed, or a key the schema lacks.
        if (GSettingsSchema *schema = gio->g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE)) {
            if (gio->g_settings_schema_has_key(schema, "exec")) {
                GSettings *settings = gio->g_settings_new_full(schema, nullptr, nullptr);
                // User and default values are fetched apart, because a plain read would merge them
                // and hide which tier made the choice.
                values.userExec = TakeString(*gio, gio->g_settings_get_user_value(settings, "exec"));
                values.defaultExec = TakeString(*gio, gio->g_settings_get_default_value(settings, "exec"));
                if (gio->g_settings_schema_has_key(schema, "exec-arg")) {
                    values.userExecArg = TakeString(*gio, gio->g_settings_get_user_value(settings, "exec-arg"));
                    values.defaultExecArg =
                        TakeString(*gio, gio->g_settings_get_default_value(settings, "exec-arg"));
                }
                gio->g_object_unref(settings);
            }
            gio->g_settings_schema_unref(schema);
        }
    }
    // Failures are stored too, as empty values, so the same schema is not tried again and its
    // problem is noted once.
    gsettings_.emplace_back(schemaId, std::move(values));
    return gsettings_.back().second;
}

std::vector<NamedTerminal> DesktopSettings::Terminals(ChoiceTier tier) {
    std::vector<NamedTerminal> out;
    std::vector<std::string> desktops = DesktopNames();
    // Desktops in the order XDG_CURRENT_DESKTOP lists them; the files of
    // all three file-keeping desktops when it names none. GSettings only
    // for a desktop that is named, so GIO is never loaded on a guess.
    if (desktops.empty()) desktops = {"KDE", "XFCE", "LXDE"};
    const bool user = tier == ChoiceTier::User;
    // X-CINNAMON and CINNAMON count as one desktop, and a repeated name is read once.
    std::set<std::string> done;
    for (const std::string &name : desktops) {
        const std::string d = name == "X-CINNAMON" ? "CINNAMON" : name;
        if (!done.insert(d).second) continue;
        if (d == "CINNAMON" || d == "MATE") {
            const std::string schema = d == "MATE" ? "org.mate.applications-terminal"
                                                   : "org.cinnamon.desktop.default-applications.terminal";
            const KeyValues &v = GSettingsTerminal(schema);
            const std::string &exec = user ? v.userExec : v.defaultExec;
            // The argument comes from the same tier as the program, so the default exec-arg is not
            // paired with a program the user set.
            const std::string &arg = user ? v.userExecArg : v.defaultExecArg;
            if (!Trim(exec).empty())
                out.push_back(ProgramSetting(Trim(exec), "GSettings " + schema + " exec" + (user ? "" : " (default)"),
                                             arg));
            continue;
        }
        // Directories are walked in order of importance, and all that one directory names precedes
        // what the next one does.
        for (const std::string &dir : ConfigDirs(tier)) {
            if (d == "KDE") {
                // Plasma's settings write the entry; its launcher reads it
                // before the older program name.
                std::string service = ReadIniValue(dir + "/kdeglobals", "General", "TerminalService");
                if (!service.empty()) out.push_back(EntrySetting(service, dir + "/kdeglobals TerminalService"));
                std::string app = ReadIniValue(dir + "/kdeglobals", "General", "TerminalApplication");
                if (!app.empty()) out.push_back(ProgramSetting(app, dir + "/kdeglobals TerminalApplication"));
            } else if (d == "XFCE") {
                std::string v = ReadIniValue(dir + "/xfce4/helpers.rc", "", "TerminalEmulator");
                if (!v.empty()) out.push_back(ProgramSetting(v, dir + "/xfce4/helpers.rc"));
            } else if (d == "LXDE") {
                std::string v = ReadIniValue(dir + "/libfm/libfm.conf", "config", "terminal");
                if (!v.empty()) out.push_back(ProgramSetting(v, dir + "/libfm/libfm.conf"));
            }
        }
    }
    std::erase_if(out, [](const NamedTerminal &n) { return n.name.empty(); });
    return out;
}

// File order is the ranking: user config, system config, then data directories, and in each the
// desktop-specific lists before the general one. For "KDE:GNOME" the names are
// kde-xdg-terminals.list, gnome-xdg-terminals.list and xdg-terminals.list.
void DesktopSettings::ReadLists() {
    listsRead_ = true;
    std::vector<std::string> names;
    for (std::string d : DesktopNames()) {
        for (char &c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(d + "-xdg-terminals.list");
    }
    names.push_back("xdg-terminals.list");
    // Every list file, most important first, and whose it is.
    std::vector<std::pair<std::string, bool>> files;
    for (ChoiceTier tier : {ChoiceTier::User, ChoiceTier::System})
        for (const std::string &dir : ConfigDirs(tier))
            for (const std::string &name : names) files.emplace_back(dir + "/" + name, tier == ChoiceTier::User);
    std::vector<std::string> data = SplitColons(GetEnv("XDG_DATA_DIRS").empty() ? "/usr/local/share:/usr/share"
                                                                                  : GetEnv("XDG_DATA_DIRS"));
    for (const std::string &dir : data)
        if (!dir.empty() && dir[0] == '/')
            for (const std::string &name : names) files.emplace_back(dir + "/xdg-terminal-exec/" + name, false);

    // Shared by all files, so an earlier file governs later ones. After "-xterm.desktop" in a user
    // list, a system list's xterm.desktop is dropped; entries already taken stay.
    std::set<std::string> listed, excluded;
    for (const auto &[path, user] : files) {
        std::string text;
        if (!posix::ReadFilePrefix(path, kSettingsReadLimit, &text)) continue;
        posix::ForEachLine(text, [&, &path = path, user = user](std::string_view line) {
            std::string t = Trim(line);
            // Comments, and directives for xdg-terminal-exec itself ("/...").
            if (t.empty() || t[0] == '#' || t[0] == '/') return true;
            if (t[0] == '-') {
                excluded.insert(Trim(std::string_view(t).substr(1)));
                return true;
            }
            // The plus goes before the duplicate check, so "+foot.desktop" and "foot.desktop" are
            // the same entry.
            if (t[0] == '+') t = Trim(std::string_view(t).substr(1));
            std::string id = t, action;
            if (size_t colon = t.find(':'); colon != std::string::npos) {
                id = Trim(std::string_view(t).substr(0, colon));
                action = Trim(std::string_view(t).substr(colon + 1));
            }
            // Exclusion goes by id alone, but duplicates by the whole text, so "a.desktop" and
            // "a.desktop:new" can both be listed.
            if (excluded.count(id) != 0 || !listed.insert(t).second) return true;
            (user ? userLists_ : systemLists_).push_back({id, true, action, {}, path});
            return true;
        });
    }
}

// The lists of both tiers are filled together on first use, since the exclusions of user files
// also apply to system ones.
std::vector<NamedTerminal> DesktopSettings::ListEntries(ChoiceTier tier) {
    if (!listsRead_) ReadLists();
    return tier == ChoiceTier::User ? userLists_ : systemLists_;
}

}  // namespace pm
