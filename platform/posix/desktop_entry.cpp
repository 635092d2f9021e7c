/*
 * Turns a desktop entry id into a DesktopEntry by searching the applications folder below each
 * data directory and parsing the file it finds. FindDesktopEntry walks DataDirs in order,
 * FindBelow resolves the id to a path, and ReadDesktopEntry reads that file, handing the chosen
 * Exec value to SplitExec. Values pass through up to two layers of escaping: the format's string
 * escapes are undone first, then the quoting of Exec. Failure is reported as an empty result, and
 * nothing is cached, so each lookup reads the environment and the disk again.
 */
#include "posix/desktop_entry.h"

#include <sys/stat.h>

#include "platform/text.h"
#include "posix/file_text.h"

namespace pm {
namespace {

// How much of a desktop entry is read: far more than any holds.
constexpr size_t kEntryReadLimit = 1 << 20;

using posix::Trim;

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// counts as no folder.
bool IsDir(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The escapes of a string value.
std::string UnescapeValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A lone backslash at the end of the value has nothing to escape and is kept.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (char c = v[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // An unknown escape keeps its backslash, so \" and \$ reach SplitExec's quoting step
        // intact.
        default: out += '\\'; out += c; break;
        }
    }
    return out;
}

// A list value: ';'-separated, "\;" a literal ';'.
std::vector<std::string> SplitList(std::string_view v) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
            cur += ';';
            ++i;
        } else if (v[i] == ';') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += v[i];
        }
    }
    // A trailing ';' adds no empty item: "A;B;" gives A and B, while "A;;B" gives an empty item
    // between them.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Removes the field codes of one argument; false when nothing is left of
// an argument that held only codes.
bool ExpandFieldCodes(std::string &arg) {
    std::string out;
    bool hadCode = false;
    for (size_t i = 0; i < arg.size(); ++i) {
        // A '%' at the very end of the argument starts no code and stays.
        if (arg[i] != '%' || i + 1 == arg.size()) {
            out += arg[i];
            continue;
        }
        char c = arg[++i];
        if (c == '%') {
            out += '%';
        } else {
            hadCode = true;  // %f %F %u %U %i %c %k and the deprecated ones: nothing to give
        }
    }
    arg = out;
    // "%f" alone is dropped and "--file=%f" becomes "--file=". An argument written as "" held no
    // code, so it survives as an empty argument.
    return !(hadCode && out.empty());
}

// Finds id below dir, where a '-' may also stand for a subfolder.
std::string FindBelow(const std::string &dir, std::string_view id) {
    std::string direct = dir + "/" + std::string(id);
    if (IsFile(direct)) return direct;
    // Each dash is tried as a folder boundary from the left, going on to the next when a branch
    // finds nothing: "a-b-c.desktop" is sought as a/b-c.desktop, a/b/c.desktop and then
    // a-b/c.desktop. The recursion ends because the id gets shorter at each level.
    for (size_t dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
        std::string sub = dir + "/" + std::string(id.substr(0, dash));
        if (!IsDir(sub)) continue;
        std::string found = FindBelow(sub, id.substr(dash + 1));
        if (!found.empty()) return found;
    }
    return {};
}

}  // namespace

std::optional<std::vector<std::string>> SplitExec(std::string_view value) {
    std::string v = UnescapeValue(value);
    std::vector<std::string> args;
    std::string cur;
    // inArg is kept apart from cur being empty, so that "" still counts as an argument.
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < v.size() && std::string_view("\"`$\\").find(v[i + 1]) != std::string_view::npos) {
                // A backslash before any other character inside quotes is kept as it stands.
                cur += v[++i];
            } else {
                cur += c;
            }
        } else if (c == ' ') {
            // Several spaces in a row end one argument and create no empty ones.
            if (inArg) {
                if (ExpandFieldCodes(cur)) args.push_back(cur);
                cur.clear();
                inArg = false;
            }
        } else if (c == '"') {
            // A quote may open in the middle of an argument, and closing it does not end the
            // argument: a"b c"d gives the single argument ab cd.
            quoted = inArg = true;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inArg && ExpandFieldCodes(cur)) args.push_back(cur);
    return args;
}

std::vector<std::string> DataDirs() {
    std::vector<std::string> dirs;
    std::string home = GetEnv("XDG_DATA_HOME");
    // A relative path is treated like an unset variable; with no absolute HOME either, the user's
    // directory is left out.
    if (home.empty() || home[0] != '/') {
        std::string h = GetEnv("HOME");
        home = !h.empty() && h[0] == '/' ? h + "/.local/share" : std::string();
    }
    if (!home.empty()) dirs.push_back(home);
    std::string all = GetEnv("XDG_DATA_DIRS");
    if (all.empty()) all = "/usr/local/share:/usr/share";
    size_t start = 0;
    // The bound includes all.size() so that the last piece, which has no ':' after it, is handled;
    // start then becomes size + 1 and the loop ends.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
        start = end + 1;
    }
    return dirs;
}

std::optional<DesktopEntry> ReadDesktopEntry(const std::string &path, std::string_view action) {
    std::string text;
    if (!posix::ReadFilePrefix(path, kEntryReadLimit, &text)) return std::nullopt;
    const std::string main = "Desktop Entry";
    const std::string actionGroup = action.empty() ? std::string() : "Desktop Action " + std::string(action);
    DesktopEntry entry;
    entry.path = path;
    bool sawMain = false, sawAction = false;
    std::optional<std::string> exec, actionExec;
    std::string group;
    posix::ForEachLine(text, [&](std::string_view line) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') return true;
        if (t[0] == '[') {
            size_t close = t.find(']');
            // A header without ']' clears the group, so the keys after it are ignored instead of
            // being credited to the previous group.
            group = close == std::string::npos ? std::string() : t.substr(1, close - 1);
            sawMain |= group == main;
            sawAction |= !actionGroup.empty() && group == actionGroup;
            return true;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos) return true;
        std::string key = Trim(std::string_view(t).substr(0, eq));
        std::string value = Trim(std::string_view(t).substr(eq + 1));
        if (group == actionGroup && !actionGroup.empty()) {
            // Only Exec is taken from the action's group; type, categories and the other keys
            // still come from the main group.
            if (key == "Exec") actionExec = value;
            return true;
        }
        if (group != main) return true;
        // Exec is stored raw because SplitExec undoes the string escapes itself; undoing them here
        // too would strip a second layer of backslashes. A repeated key overwrites the earlier
        // value.
        if (key == "Exec") exec = value;
        else if (key == "TryExec") entry.tryExec = UnescapeValue(value);
        else if (key == "Type") entry.type = value;
        else if (key == "Hidden") entry.hidden = value == "true";
        else if (key == "Categories") entry.categories = SplitList(value);
        else if (key == "X-TerminalArgTitle") entry.argTitle = UnescapeValue(value);
        else if (key == "X-TerminalArgDir") entry.argDir = UnescapeValue(value);
        else if (key == "X-TerminalArgExec") entry.argExec = UnescapeValue(value);
        return true;
    });
    if (!sawMain || (!actionGroup.empty() && !sawAction)) return std::nullopt;
    // An action without its own Exec does not fall back to the main one.
    const std::optional<std::string> &line2 = actionGroup.empty() ? exec : actionExec;
    // With Exec absent or its quoting broken, the entry is still returned with exec empty, so
    // callers must check for that.
    if (line2) {
        auto args = SplitExec(*line2);
        if (args) entry.exec = std::move(*args);
    }
    return entry;
}

std::optional<DesktopEntry> FindDesktopEntry(std::string_view id, std::string_view action) {
    // An id is a file name: no slashes, and it names a desktop entry.
    if (id.empty() || id.find('/') != std::string_view::npos || !id.ends_with(".desktop")) return std::nullopt;
    for (const std::string &dir : DataDirs()) {
        std::string path = FindBelow(dir + "/applications", id);
        // The first file found decides: if it cannot be read or lacks the action, later
        // directories are not tried. A hidden entry is returned too, with its flag set, for the
        // caller to judge.
        if (!path.empty()) return ReadDesktopEntry(path, action);
    }
    return std::nullopt;
}

}  // namespace pm
