// Pathmoor's resource compiler. The definition it reads has one statement a
// line; blank lines and lines starting with '#' are ignored:
//
//   include "ids.h"          takes the ids' names from #define lines of a
//                            header, relative to the definition
//   string NAME "text"       a string table entry; NAME is a name from an
//                            included header or a number; the text is plain
//                            ASCII, with \" \\ and \xHH as escapes
//   icon NAME                the 32 x 32 colour icon: 32 rows of 32
//     <32 rows>              hexadecimal digits, one per pel (its colour-
//   end                      table index), top row first
//
// The compiled forms are the platform's: string bundles of 16 entries with
// a code page header, and a colour icon in bitmap file form with a 1-bit
// mask and a 4-bit image.
#include "pmrc.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace pmrc {
namespace {

constexpr size_t kIconSize = 32;
constexpr uint16_t kCodePage = 437;
constexpr size_t kMaxStringChars = 254;  // the length byte counts the zero too
constexpr uint32_t kMaxId = 0xFFFF;

// The icon's 16 colour-table entries as red, green, blue.
constexpr uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80},
    {0x80, 0x00, 0x00}, {0x80, 0x00, 0x80}, {0x80, 0x80, 0x00}, {0x80, 0x80, 0x80},
    {0xCC, 0xCC, 0xCC}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
};

void Put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void Put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>((x >> (8 * i)) & 0xFF));
}

// A bitmap file header of a colour icon with its 12-byte info header.
void PutBitmapHeader(std::vector<uint8_t> &v, uint32_t offBits, uint16_t cx, uint16_t cy, uint16_t bits) {
    v.push_back('C');
    v.push_back('I');
    Put32(v, 26);  // cbSize: this header with its info header
    Put16(v, static_cast<uint16_t>(kIconSize / 2));  // xHotspot
    Put16(v, static_cast<uint16_t>(kIconSize / 2));  // yHotspot
    Put32(v, offBits);
    Put32(v, 12);  // cbFix
    Put16(v, cx);
    Put16(v, cy);
    Put16(v, 1);  // cPlanes
    Put16(v, bits);
}

std::string Trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool IsIdentifier(const std::string &s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Parses a decimal or 0x-prefixed hexadecimal number that fits 32 bits.
std::optional<uint32_t> ParseNumber(const std::string &s) {
    int base = 10;
    size_t start = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= s.size()) return std::nullopt;
    uint32_t value = 0;
    const char *first = s.data() + start;
    const char *last = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(first, last, value, base);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Splits "word rest" at the first run of white space.
void SplitFirst(const std::string &line, std::string *word, std::string *rest) {
    size_t i = 0;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    *word = line.substr(0, i);
    *rest = Trim(line.substr(i));
}

class Compiler {
public:
    Compiler(std::string fileName, const FileReader &readFile) : file_(std::move(fileName)), read_(readFile) {}

    bool Run(const std::string &text, std::vector<Resource> *out) {
        std::istringstream in(text);
        std::string raw;
        int line = 0;
        while (std::getline(in, raw)) {
            ++line;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            const std::string s = Trim(raw);
            if (inIcon_) {
                if (!IconLine(line, s)) return false;
                continue;
            }
            if (s.empty() || s[0] == '#') continue;
            std::string word, rest;
            SplitFirst(s, &word, &rest);
            bool ok;
            if (word == "include") {
                ok = Include(line, rest);
            } else if (word == "string") {
                ok = String(line, rest);
            } else if (word == "icon") {
                ok = IconStart(line, rest);
            } else {
                ok = Fail(line, "unknown statement '" + word + "' (expected include, string or icon)");
            }
            if (!ok) return false;
        }
        if (inIcon_) return Fail(iconLine_, "icon has no 'end' line");
        Finish(out);
        return true;
    }

    const std::string &error() const { return error_; }

private:
    bool Fail(int line, const std::string &message) { return FailIn(file_, line, message); }

    bool FailIn(const std::string &file, int line, const std::string &message) {
        error_ = file + ":" + std::to_string(line) + ": error: " + message;
        return false;
    }

    bool Include(int line, const std::string &rest) {
        if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
            return Fail(line, "include needs a file name in double quotes");
        const std::string name = rest.substr(1, rest.size() - 2);
        if (name.empty() || name.find('"') != std::string::npos) return Fail(line, "bad include file name");
        const std::string path = name[0] == '/' ? name : DirectoryOf(file_) + name;
        std::optional<std::string> header = read_(path);
        if (!header) return Fail(line, "cannot read include file '" + path + "'");
        // Only "#define NAME NUMBER" lines matter; everything else in the
        // header (comments, #pragma once) is passed over.
        std::istringstream in(*header);
        std::string raw;
        int hline = 0;
        while (std::getline(in, raw)) {
            ++hline;
            std::string s = Trim(raw);
            if (s.rfind("#define", 0) != 0) continue;
            std::string word, rest2, nameTok, valueTok;
            SplitFirst(s, &word, &rest2);
            if (word != "#define") continue;
            SplitFirst(rest2, &nameTok, &valueTok);
            size_t comment = valueTok.find("//");
            if (comment != std::string::npos) valueTok = Trim(valueTok.substr(0, comment));
            std::optional<uint32_t> value = ParseNumber(valueTok);
            if (!IsIdentifier(nameTok) || !value) continue;
            auto it = names_.find(nameTok);
            if (it != names_.end() && it->second != *value)
                return FailIn(path, hline, "'" + nameTok + "' defined again with another value");
            names_[nameTok] = *value;
        }
        return true;
    }

    bool ParseId(int line, const std::string &tok, uint32_t *id) {
        std::optional<uint32_t> value;
        if (!tok.empty() && std::isdigit(static_cast<unsigned char>(tok[0]))) {
            value = ParseNumber(tok);
            if (!value) return Fail(line, "bad id '" + tok + "'");
        } else if (IsIdentifier(tok)) {
            auto it = names_.find(tok);
            if (it == names_.end()) return Fail(line, "unknown id name '" + tok + "' (not defined by an include)");
            value = it->second;
        } else {
            return Fail(line, tok.empty() ? "missing id" : "bad id '" + tok + "'");
        }
        if (*value > kMaxId) return Fail(line, "id " + std::to_string(*value) + " is above 65535");
        *id = *value;
        return true;
    }

    bool String(int line, const std::string &rest) {
        std::string idTok, textTok;
        SplitFirst(rest, &idTok, &textTok);
        uint32_t id;
        if (!ParseId(line, idTok, &id)) return false;
        if (textTok.empty() || textTok[0] != '"') return Fail(line, "string needs its text in double quotes");
        std::string text;
        size_t i = 1;
        bool closed = false;
        while (i < textTok.size()) {
            const unsigned char c = static_cast<unsigned char>(textTok[i]);
            if (c == '"') {
                closed = true;
                ++i;
                break;
            }
            if (c == '\\') {
                if (i + 1 >= textTok.size()) break;
                const char e = textTok[i + 1];
                if (e == '"' || e == '\\') {
                    text += e;
                    i += 2;
                } else if (e == 'x' && i + 3 < textTok.size() && HexDigit(textTok[i + 2]) >= 0 &&
                           HexDigit(textTok[i + 3]) >= 0) {
                    const int v = HexDigit(textTok[i + 2]) * 16 + HexDigit(textTok[i + 3]);
                    if (v == 0) return Fail(line, "a string cannot hold a zero character");
                    text += static_cast<char>(v);
                    i += 4;
                } else {
                    return Fail(line, "bad escape in string (use \\\" \\\\ or \\xHH)");
                }
                continue;
            }
            if (c < 0x20 || c > 0x7E)
                return Fail(line, "string holds a character that is not printable ASCII (use \\xHH)");
            text += static_cast<char>(c);
            ++i;
        }
        if (!closed) return Fail(line, "string has no closing double quote");
        const std::string after = Trim(textTok.substr(i));
        if (!after.empty() && after[0] != '#') return Fail(line, "unexpected text after the string");
        if (text.size() > kMaxStringChars)
            return Fail(line, "string is " + std::to_string(text.size()) + " characters long; at most 254 fit");
        if (strings_.count(id)) return Fail(line, "string id " + std::to_string(id) + " is defined twice");
        strings_[id] = text;
        return true;
    }

    bool IconStart(int line, const std::string &rest) {
        std::string idTok, after;
        SplitFirst(rest, &idTok, &after);
        uint32_t id;
        if (!ParseId(line, idTok, &id)) return false;
        if (!after.empty() && after[0] != '#') return Fail(line, "unexpected text after the icon's id");
        if (icons_.count(id)) return Fail(line, "icon id " + std::to_string(id) + " is defined twice");
        inIcon_ = true;
        iconLine_ = line;
        iconId_ = id;
        rows_.clear();
        return true;
    }

    bool IconLine(int line, const std::string &s) {
        if (s.empty() || s[0] == '#') return true;
        if (s == "end") {
            if (rows_.size() != kIconSize)
                return Fail(line, "icon has " + std::to_string(rows_.size()) + " rows; it needs 32");
            icons_[iconId_] = BuildColorIcon(rows_);
            inIcon_ = false;
            return true;
        }
        if (rows_.size() == kIconSize) return Fail(line, "icon has more than 32 rows (or lacks its 'end' line)");
        if (s.size() != kIconSize)
            return Fail(line, "icon row has " + std::to_string(s.size()) + " characters; it needs 32 hexadecimal digits");
        std::vector<uint8_t> row;
        for (size_t x = 0; x < s.size(); ++x) {
            const int v = HexDigit(s[x]);
            if (v < 0)
                return Fail(line, "icon row column " + std::to_string(x + 1) + ": '" + std::string(1, s[x]) +
                                      "' is not a hexadecimal digit");
            row.push_back(static_cast<uint8_t>(v));
        }
        rows_.push_back(std::move(row));
        return true;
    }

    void Finish(std::vector<Resource> *out) {
        out->clear();
        for (const auto &[id, bytes] : icons_) out->push_back(Resource{kTypePointer, id, bytes});
        std::map<uint32_t, std::vector<std::optional<std::string>>> bundles;
        for (const auto &[id, text] : strings_) {
            auto &entries = bundles[id / 16 + 1];
            entries.resize(16);
            entries[id % 16] = text;
        }
        for (const auto &[name, entries] : bundles)
            out->push_back(Resource{kTypeString, name, BuildStringBundle(entries)});
    }

    std::string file_;
    const FileReader &read_;
    std::string error_;
    std::map<std::string, uint32_t> names_;
    std::map<uint32_t, std::string> strings_;
    std::map<uint32_t, std::vector<uint8_t>> icons_;
    bool inIcon_ = false;
    int iconLine_ = 0;
    uint32_t iconId_ = 0;
    std::vector<std::vector<uint8_t>> rows_;
};

}  // namespace

std::vector<uint8_t> BuildStringBundle(const std::vector<std::optional<std::string>> &strings) {
    std::vector<uint8_t> v;
    Put16(v, kCodePage);
    for (size_t i = 0; i < 16; ++i) {
        if (i < strings.size() && strings[i]) {
            const std::string &s = *strings[i];
            v.push_back(static_cast<uint8_t>(s.size() + 1));
            v.insert(v.end(), s.begin(), s.end());
        } else {
            v.push_back(1);
        }
        v.push_back(0);
    }
    return v;
}

std::vector<uint8_t> BuildColorIcon(const std::vector<std::vector<uint8_t>> &pels) {
    constexpr uint32_t kMaskBits = 26 + 6 + 26 + 48;  // 106
    constexpr uint32_t kImageBits = kMaskBits + 64 * 4;  // 362
    std::vector<uint8_t> v;
    const uint16_t side = static_cast<uint16_t>(kIconSize);
    PutBitmapHeader(v, kMaskBits, side, 2 * side, 1);
    // The mask's two colours, blue, green, red: black and white.
    for (uint8_t b : {0, 0, 0, 255, 255, 255}) v.push_back(b);
    PutBitmapHeader(v, kImageBits, side, side, 4);
    for (const auto &rgb : kPalette) {
        v.push_back(rgb[2]);
        v.push_back(rgb[1]);
        v.push_back(rgb[0]);
    }
    // AND and XOR masks all zero: every pel of the image is shown as it is.
    v.insert(v.end(), 64 * 4, 0);
    // The image, bottom row first, two pels a byte with the left one in the
    // high half.
    const int size = static_cast<int>(kIconSize);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; x += 2) {
            const auto pel = [&](int px) -> uint8_t {
                return static_cast<size_t>(y) < pels.size() && static_cast<size_t>(px) < pels[y].size()
                           ? static_cast<uint8_t>(pels[y][px] & 0x0F)
                           : 0;
            };
            v.push_back(static_cast<uint8_t>((pel(x) << 4) | pel(x + 1)));
        }
    }
    return v;
}

std::optional<std::string> ReadWholeFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return ss.str();
}

bool Compile(const std::string &text, const std::string &fileName, const FileReader &readFile,
             std::vector<Resource> *out, std::string *error) {
    Compiler c(fileName, readFile);
    std::vector<Resource> result;
    if (!c.Run(text, &result)) {
        if (error) *error = c.error();
        return false;
    }
    *out = std::move(result);
    return true;
}

std::string EmitCpp(const std::vector<Resource> &resources, const std::string &sourceName) {
    std::string s;
    s += "// Pathmoor's compiled resources, generated by pmrc from " + sourceName + ".\n";
    s += "// Do not edit: edit the definition instead.\n";
    s += "#include \"platform/resource.h\"\n\nnamespace {\n\n";
    char buf[16];
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource &r = resources[i];
        s += "// type " + std::to_string(r.type) + ", id " + std::to_string(r.id) + ", " +
             std::to_string(r.bytes.size()) + " bytes\n";
        s += "const unsigned char kData" + std::to_string(i) + "[] = {";
        for (size_t k = 0; k < r.bytes.size(); ++k) {
            if (k % 16 == 0) s += "\n   ";
            std::snprintf(buf, sizeof buf, " 0x%02X,", r.bytes[k]);
            s += buf;
        }
        s += "\n};\n\n";
    }
    s += "}  // namespace\n\nnamespace pm {\n\n";
    // An empty table still needs one element to be a valid array.
    s += "extern const ResourceEntry kProgramResources[] = {\n";
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource &r = resources[i];
        s += "    {" + std::to_string(r.type) + ", " + std::to_string(r.id) + ", kData" + std::to_string(i) +
             ", sizeof kData" + std::to_string(i) + "},\n";
    }
    if (resources.empty()) s += "    {0, 0, nullptr, 0},\n";
    s += "};\nextern const size_t kProgramResourceCount = " + std::to_string(resources.size()) + ";\n\n";
    s += "}  // namespace pm\n";
    return s;
}

}  // namespace pmrc
