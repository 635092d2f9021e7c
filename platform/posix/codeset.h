// The locale's codeset: names are bytes in it, while most terminals take
// their titles in UTF-8 and old drag sources send names as Latin-1.
#pragma once

#include <string>
#include <string_view>

namespace pm {

// The codeset of the environment's locale for characters (LC_ALL, LC_CTYPE,
// LANG), as nl_langinfo names it ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"
// for C). Read once; the process's own locale is not changed.
const std::string &LocaleCodeset();

// text, in the locale's codeset, as UTF-8: each byte that is no character
// there becomes U+FFFD. In a UTF-8 locale, in C and POSIX, and for pure
// ASCII this is LossyUtf8.
std::string LocaleToUtf8(std::string_view text);

// Latin-1 text (an X STRING) as the locale writes names: its own bytes in a
// Latin-1 locale, converted in other single-byte ones, UTF-8 in a UTF-8
// locale (and in C and POSIX) and wherever a character has no place in the
// locale's codeset.
std::string Latin1ToLocale(std::string_view text);

}  // namespace pm
