// Reading settings files with plain reads (posix/file_text.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/file_text.h"
#include "temp_tree.h"

namespace pm::posix {
namespace {

// Cutting at the limit still counts as success: the 40000-byte file read with limit 20000 gives
// true and its first 20000 bytes. An empty file also gives true, so only the result tells it from
// a missing file or a folder.
TEST(ReadFilePrefixTest, ReadsWhatIsThereUpToTheLimitAndRefusesWhatIsNoFile) {
    hosttest::TempTree tree;
    const std::string big(40000, 'x');  // more than one read's chunk
    struct Case {
        const char *name;
        std::string path;
        size_t limit;
        bool ok;
        std::string text;
    } cases[] = {
        {"small file", tree.File("a.ini", "[General]\nk=v\n"), 1 << 20, true, "[General]\nk=v\n"},
        {"empty file", tree.File("empty"), 1 << 20, true, ""},
        {"bytes past the limit are left", tree.File("big", big), 20000, true, big.substr(0, 20000)},
        {"file larger than one chunk", tree.File("big2", big), 1 << 20, true, big},
        {"missing file", tree.Path("missing"), 1 << 20, false, ""},
        {"folder", tree.Dir("dir"), 1 << 20, false, ""},
    };
    for (const auto &c : cases) {
        // Old text in the output shows that it is replaced, not appended to, and is emptied even
        // when the read fails.
        std::string out = "stale";
        EXPECT_EQ(ReadFilePrefix(c.path, c.limit, &out), c.ok) << c.name;
        EXPECT_EQ(out, c.text) << c.name;
    }
}

// A newline ends a line and does not open another, so "one\n" gives one line, while each leading
// newline gives an empty one. A carriage return stays in its line.
TEST(ForEachLineTest, SplitsOnNewlinesKeepsALastLineWithoutOneAndStopsWhenAsked) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\r\ntwo", {"one\r", "two"}},
        {"\n\nthree\n", {"", "", "three"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> seen;
        ForEachLine(c.text, [&](std::string_view line) {
            seen.emplace_back(line);
            return true;
        });
        EXPECT_EQ(seen, c.lines) << c.text;
    }
    std::vector<std::string> seen;
    ForEachLine(std::string("a\nb\nc\n"), [&](std::string_view line) {
        // Copies are kept because the views point into a temporary string that is gone after this
        // statement.
        seen.emplace_back(line);
        return line != "b";
    });
    // The line that answers false has already been delivered, so "b" is kept and "c" is never
    // seen.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace pm::posix
