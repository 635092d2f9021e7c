// The runtime's splitting of one argument text into words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/testing/doubles.h"

namespace {

// Splits text and returns the words after entry 0, checking the vector's
// shape on the way.
std::vector<std::string> Split(const char *text) {
    char **argv = nullptr;
    int argc = RtSplitArgText(text, &argv);
    EXPECT_GE(argc, 1);
    if (argc < 1) return {};
    EXPECT_EQ(argv[0], nullptr);  // entry 0 is the caller's
    EXPECT_EQ(argv[argc], nullptr);
    std::vector<std::string> words(argv + 1, argv + argc);
    RtFreeArgs(argv);
    return words;
}

using Words = std::vector<std::string>;

struct SplitCase {
    const char *text;
    Words words;
};

TEST(RtSplitArgText, FollowsTheQuotingRules) {
    const SplitCase cases[] = {
        // No words: the window route.
        {"", {}},
        {"  \t \t", {}},
        // The first word is the path; later words are there but unused.
        {"C:\\work D:\\other", {"C:\\work", "D:\\other"}},
        {"C:\\My Files", {"C:\\My", "Files"}},
        {"\"C:\\My Files\\report.txt\"", {"C:\\My Files\\report.txt"}},
        {"C:\\My\" \"Files", {"C:\\My Files"}},
        // Backslash-quote is a literal quote, so the stretch runs to the end.
        {"\"C:\\My Files\\\" and more", {"C:\\My Files\" and more"}},
        {"\"C:\\My Files\"\\", {"C:\\My Files\\"}},
        {"\"a\"\"b\"", {"ab"}},
        {"\\\"x\\\"", {"\"x\""}},
        {"\"never closed \t x", {"never closed \t x"}},
        {"\"\"", {""}},
        {"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"one\ttwo", {"one", "two"}},
        {"ctl\x01\x0b\r\nword x", {"ctl\x01\x0b\r\nword", "x"}},
        {"*.txt \"?x*\"", {"*.txt", "?x*"}},
        // Two backslashes before a quote: the first is copied, the second
        // makes the quote literal.
        {"a\\\\\"b c", {"a\\\"b", "c"}},
        // Backslashes not before a quote are plain characters.
        {"\\\\server\\share\\ x\\", {"\\\\server\\share\\", "x\\"}},
        // Leading and trailing separators are skipped.
        {"\t  lead  trail \t", {"lead", "trail"}},
        // Bytes above 0x7F get no treatment of their own.
        {"caf\xc3\xa9 \xff", {"caf\xc3\xa9", "\xff"}},
        // A quote mid-word opens a stretch that the word continues through.
        {"pre\"mid dle\"post next", {"premid dlepost", "next"}},
    };
    for (const auto &c : cases) EXPECT_EQ(Split(c.text), c.words) << "text: " << c.text;
}

TEST(RtSplitArgText, NullTextHasNoWords) {
    char **argv = nullptr;
    EXPECT_EQ(RtSplitArgText(nullptr, &argv), 1);
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(argv[1], nullptr);
    RtFreeArgs(argv);
    EXPECT_EQ(RtSplitArgText("x", nullptr), -1);
}

TEST(RtSplitArgText, NoMemoryGivesMinusOneAndNoVector) {
    pm::testing::ScopedService<pm::testing::ScriptedRuntime> runtime;
    runtime->FailMallocsFrom(1);
    char **argv = reinterpret_cast<char **>(&argv);
    EXPECT_EQ(RtSplitArgText("a b", &argv), -1);
    EXPECT_EQ(argv, nullptr);
}

TEST(RtSplitArgText, VectorIsOneBlockReleasedByRtFreeArgs) {
    pm::testing::ScopedService<pm::testing::ScriptedRuntime> runtime;
    char **argv = nullptr;
    ASSERT_EQ(RtSplitArgText("a \"b c\" d", &argv), 4);
    EXPECT_EQ(runtime->LiveBlocks(), 1u);
    RtFreeArgs(argv);
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

}  // namespace
