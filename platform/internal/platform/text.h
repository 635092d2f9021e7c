// Text helpers shared by the platform's hosts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pm {

// Returns text with every control character (C0, DEL and C1 in UTF-8) and
// every byte that is not valid UTF-8 written as a visible escape (\n, \t,
// \x1b, ...), so that text Pathmoor writes to a terminal cannot move the
// cursor, change the title or otherwise act on it.
std::string EscapeForTerminal(std::string_view text);

// Returns a copy of text that is valid UTF-8: every invalid byte becomes
// U+FFFD. Terminals that refuse titles that are not UTF-8 get this.
std::string LossyUtf8(std::string_view text);

// The items with sep between each two.
std::string Join(const std::vector<std::string> &items, const char *sep);

// The value of environment variable name, or "" when it is unset.
std::string GetEnv(const char *name);

}  // namespace pm
