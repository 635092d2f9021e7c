// Reading small text files (settings, desktop entries) with plain reads.
//
// The program reads no file through the C++ streams: with the C++ runtime
// linked into the program, one stream brings the whole locale machinery
// along (about 800 kB of code and 2,000 relocations the loader applies at
// every start), which made a launch from an argument measurably slower.
// The test program_links_no_streams keeps it so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pm::posix {

// Reads at most limit bytes from the start of the file at path into *out.
// False, with *out empty, when the file cannot be opened or read.
bool ReadFilePrefix(const std::string &path, size_t limit, std::string *out);

// s less the spaces, tabs and carriage returns at either end.
std::string Trim(std::string_view s);

// Calls fn(line) for each line of text, without its '\n' (a last line
// without one too); stops early when fn returns false.
template <typename Fn>
void ForEachLine(const std::string &text, Fn &&fn) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (!fn(std::string_view(text).substr(start, end - start))) return;
        start = end + 1;
    }
}

}  // namespace pm::posix
