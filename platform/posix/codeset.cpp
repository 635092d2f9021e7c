// The locale's codeset and conversions from and to it; see codeset.h.
#include "posix/codeset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace pm {
namespace {

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Names are taken as UTF-8 in a UTF-8 locale, and in C and POSIX (plain
// ASCII), where nothing says otherwise and UTF-8 is what names hold in
// practice.
bool NamesAreUtf8(const std::string &codeset) {
    return codeset == "UTF-8" || codeset == "utf8" || codeset == "ANSI_X3.4-1968";
}

// Converts text with iconv from one codeset to another. Each byte that is no
// character of from becomes replacement (when given; else the conversion
// fails), and so does a character that has no place in to. False when the
// conversion cannot be made.
bool Convert(const char *from, const char *to, std::string_view text, const char *replacement, std::string *out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out->clear();
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char buf[256];
    bool ok = true;
    while (inLeft > 0) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out->append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a sequence cut short at the end): one byte is
        // given up for the replacement.
        if (replacement == nullptr) {
            ok = false;
            break;
        }
        *out += replacement;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

const std::string &LocaleCodeset() {
    static const std::string codeset = [] {
        locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (loc == static_cast<locale_t>(0)) return std::string("ANSI_X3.4-1968");
        std::string name = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        return name;
    }();
    return codeset;
}

std::string LocaleToUtf8(std::string_view text) {
    if (IsAscii(text) || NamesAreUtf8(LocaleCodeset())) return LossyUtf8(text);
    std::string out;
    if (!Convert(LocaleCodeset().c_str(), "UTF-8", text, "\xEF\xBF\xBD", &out)) return LossyUtf8(text);
    // iconv may pass a stray byte through for some codesets; the result is
    // always valid UTF-8.
    return LossyUtf8(out);
}

std::string Latin1ToLocale(std::string_view text) {
    std::string out;
    if (!IsAscii(text) && !NamesAreUtf8(LocaleCodeset()) &&
        Convert("ISO-8859-1", LocaleCodeset().c_str(), text, nullptr, &out))
        return out;
    out.clear();
    out.reserve(text.size() * 2);
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace pm
