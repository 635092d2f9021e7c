#include "platform/urilist.h"

#include <unistd.h>

#include <climits>
#include <optional>
#include <utility>

namespace pm {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes every %XX of text once. An escape that is cut short or not hex,
// and one that gives a zero byte or a slash, make the whole text unusable:
// a zero would cut the path short, and an encoded slash would turn one name
// into two directories.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\0') return std::nullopt;
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexValue(text[i + 1]);
        int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        char decoded = static_cast<char>(hi * 16 + lo);
        if (decoded == '\0' || decoded == '/') return std::nullopt;
        out += decoded;
        i += 2;
    }
    return out;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The path a file URI names: a local path, "//host/path" for a path on
// another machine, the URI itself for a place of another scheme, or "" when
// it names none.
std::string PathOfUri(std::string_view line, std::string_view hostName) {
    constexpr std::string_view kScheme = "file:";
    if (!StartsWithIgnoringCase(line, kScheme)) return IsPlaceUri(line) ? std::string(line) : std::string();
    std::string_view rest = line.substr(kScheme.size());
    bool remote = false;
    std::string_view host;
    if (rest.starts_with("//")) {
        // The authority ends at the path, or at a query or fragment, which
        // leave no path.
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        if (end == std::string_view::npos || rest[end] != '/') return {};
        host = rest.substr(0, end);
        rest.remove_prefix(end);
        remote = !(host.empty() || EqualsIgnoringCase(host, "localhost") ||
                   (!hostName.empty() && EqualsIgnoringCase(host, hostName)));
        if (host.find('\0') != std::string_view::npos) return {};
    } else if (!rest.starts_with('/')) {
        return {};  // "file:name" names no absolute path
    }
    // A literal '?' or '#' begins the query or the fragment; names carry
    // them escaped.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::optional<std::string> path = PercentDecode(rest);
    if (!path) return {};
    // The host is kept as it was written; only "//" and a name can start
    // such a path, which no local path returned here does.
    if (remote) return "//" + std::string(host) + *path;
    return std::move(*path);
}

// The line at start (without its line break) and where the next begins.
std::string_view LineAt(std::string_view data, size_t start, size_t &next) {
    size_t end = data.find('\n', start);
    next = end == std::string_view::npos ? data.size() : end + 1;
    std::string_view line = data.substr(start, (end == std::string_view::npos ? data.size() : end) - start);
    // A raw CR has no place in a URI or a path's line, so one before the
    // LF (or at the very end of a list cut short) is the line break's.
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

bool IsPlaceUri(std::string_view text) {
    // A scheme (RFC 3986): a letter, then letters, digits, '+', '-', '.'.
    size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    if (colon + 1 >= text.size() || text[colon + 1] != '/') return false;
    if (EqualsIgnoringCase(text.substr(0, colon), "file")) return false;
    // A URI has no raw space or control character; text that has one is
    // words, not a place.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
    return true;
}

std::vector<std::string> ReadDroppedPaths(std::string_view data, std::string_view hostName, size_t maxObjects) {
    std::vector<std::string> paths;
    if (maxObjects == 0) return paths;

    // A file manager's copied files: "copy" or "cut" on the first line,
    // then the list.
    size_t next = 0;
    std::string_view first = LineAt(data, 0, next);
    if (first == "copy" || first == "cut") data.remove_prefix(next);

    // Plain text whose first line that is not empty starts with '/': that
    // line, as it stands, is the one object.
    for (size_t start = 0; start < data.size(); start = next) {
        std::string_view line = LineAt(data, start, next);
        if (line.empty()) continue;
        if (line.front() == '/')
            paths.emplace_back(line.find('\0') == std::string_view::npos ? std::string(line) : std::string());
        break;
    }
    if (!paths.empty()) return paths;

    for (size_t start = 0; start < data.size() && paths.size() < maxObjects; start = next) {
        std::string_view line = LineAt(data, start, next);
        if (line.empty() || line.front() == '#') continue;
        paths.push_back(PathOfUri(line, hostName));
    }
    return paths;
}

std::vector<std::string> ReadDroppedPaths(std::string_view data, size_t maxObjects) {
    return ReadDroppedPaths(data, LocalHostName(), maxObjects);
}

std::string LocalHostName() {
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof name) != 0) return {};
    name[HOST_NAME_MAX] = '\0';
    return name;
}

}  // namespace pm
