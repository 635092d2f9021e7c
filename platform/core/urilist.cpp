#include "platform/urilist.h"

#include <unistd.h>

#include <climits>
#include <optional>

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

// The local path a file URI names, or "" when it names none.
std::string PathOfUri(std::string_view line, std::string_view hostName) {
    constexpr std::string_view kScheme = "file://";
    if (line.size() < kScheme.size() || !EqualsIgnoringCase(line.substr(0, kScheme.size()), kScheme)) return {};
    std::string_view rest = line.substr(kScheme.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view host = rest.substr(0, slash);
    bool local = host.empty() || EqualsIgnoringCase(host, "localhost") ||
                 (!hostName.empty() && EqualsIgnoringCase(host, hostName));
    if (!local) return {};
    return PercentDecode(rest.substr(slash)).value_or(std::string());
}

}  // namespace

std::vector<std::string> ReadDroppedPaths(std::string_view data, std::string_view hostName, size_t maxObjects) {
    std::vector<std::string> paths;
    if (maxObjects == 0) return paths;

    // Plain text naming one absolute path: that path, as it stands.
    std::string_view single = data;
    if (single.ends_with("\r\n"))
        single.remove_suffix(2);
    else if (single.ends_with('\n'))
        single.remove_suffix(1);
    if (single.starts_with('/') && single.find('\n') == std::string_view::npos) {
        paths.emplace_back(single.find('\0') == std::string_view::npos ? std::string(single) : std::string());
        return paths;
    }

    size_t start = 0;
    while (start < data.size() && paths.size() < maxObjects) {
        size_t end = data.find('\n', start);
        size_t next = end == std::string_view::npos ? data.size() : end + 1;
        std::string_view line = data.substr(start, (end == std::string_view::npos ? data.size() : end) - start);
        // A raw CR has no place in a URI, so one before the LF (or at the
        // very end of a list cut short) is the line break's.
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = next;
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
