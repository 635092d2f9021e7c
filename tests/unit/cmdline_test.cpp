// The command-line conventions ahead of the route choice: which words are
// answered as information options, what they print, and which word names the
// path after a leading "--".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/cmdline.h"

namespace {

// An argument vector as the start-up hands it over: entry 0, the words, null.
struct Argv {
    explicit Argv(const std::vector<std::string> &words) : store{"/usr/bin/pathmoor"} {
        store.insert(store.end(), words.begin(), words.end());
        for (auto &s : store) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(store.size()); }
    char **argv() { return ptrs.data(); }
    std::vector<std::string> store;
    std::vector<char *> ptrs;
};

struct Answered {
    BOOL answered;
    int result;
    std::string out;
};

Answered Answer(const std::vector<std::string> &words) {
    Argv a(words);
    int result = -1;
    ::testing::internal::CaptureStdout();
    CMDLINE cmd = ParseCommandLine(a.argc(), a.argv());
    BOOL answered = cmd.info != INFO_NONE;
    if (answered) result = AnswerInfoOption(cmd.info);
    return {answered, result, ::testing::internal::GetCapturedStdout()};
}

// "pathmoor N.N.N\n", each N one or more digits.
bool IsVersionLine(const std::string &line) {
    const std::string prefix = "pathmoor ";
    if (line.rfind(prefix, 0) != 0 || line.empty() || line.back() != '\n') return false;
    int parts = 0;
    bool digit = false;
    for (size_t i = prefix.size(); i + 1 < line.size(); ++i) {
        char c = line[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && digit) {
            ++parts;
            digit = false;
        } else {
            return false;
        }
    }
    return digit && parts == 2;
}

TEST(AnswerInfoOption, HelpAndVersionAloneAreAnswered) {
    Answered help = Answer({"--help"});
    EXPECT_TRUE(help.answered);
    EXPECT_EQ(help.result, 0);
    EXPECT_EQ(help.out.rfind("Usage: pathmoor [PATH]\n", 0), 0u) << help.out;
    for (const char *part : {"--help", "--version", "-- PATH", "\"Command Prompt - \"", "pathmoor(1)"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    // The usage fits a terminal of 80 columns.
    size_t start = 0;
    while (start < help.out.size()) {
        size_t end = help.out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the text ends without a newline";
        EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
        start = end + 1;
    }

    Answered shortHelp = Answer({"-h"});
    EXPECT_TRUE(shortHelp.answered);
    EXPECT_EQ(shortHelp.result, 0);
    EXPECT_EQ(shortHelp.out, help.out);

    Answered version = Answer({"--version"});
    EXPECT_TRUE(version.answered);
    EXPECT_EQ(version.result, 0);
    EXPECT_TRUE(IsVersionLine(version.out)) << version.out;
}

TEST(ParseCommandLine, EverythingElseGoesToTheRouteChoiceUntouched) {
    const std::vector<std::vector<std::string>> cases = {
        {},                      // no word: the window route
        {"--help", "x"},         // not the only word
        {"x", "--help"},
        {"--version", "--help"},
        {"--", "--help"},        // the marker makes it a path
        {"--HELP"}, {"-H"}, {"-help"}, {"---help"}, {"--he"}, {"--help "}, {" --help"},
        {"--help="}, {"--version=1"}, {"-v"}, {"-V"}, {"-hh"}, {"--"}, {"-"}, {""},
        {"./--help"}, {"/tmp/--version"},
    };
    for (const auto &words : cases) {
        std::string shown;
        for (const auto &w : words) shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        Answered a = Answer(words);
        EXPECT_FALSE(a.answered);
        EXPECT_EQ(a.result, -1);  // left as it was
        EXPECT_EQ(a.out, "");
    }
}

TEST(ParseCommandLine, ALeadingMarkerMakesTheNextWordThePath) {
    struct Case {
        std::vector<std::string> words;
        int index;
    };
    const Case cases[] = {
        {{"notes.txt"}, 1},
        {{"--", "--help"}, 2},
        {{"--", "-h", "ignored"}, 2},
        {{"--", ""}, 2},
        {{"--", "--"}, 2},
        // A marker alone names the path "--", as any other word would.
        {{"--"}, 1},
        // Only a leading one counts, and only exactly "--".
        {{"a", "--", "b"}, 1},
        {{"-", "b"}, 1},
        {{"---", "b"}, 1},
        {{"-- ", "b"}, 1},
    };
    for (const auto &c : cases) {
        Argv a(c.words);
        CMDLINE cmd = ParseCommandLine(a.argc(), a.argv());
        EXPECT_EQ(cmd.info, INFO_NONE);
        EXPECT_EQ(cmd.pszPath, a.argv()[c.index]) << c.words[0] << " (" << c.words.size() << " words)";
    }
}

}  // namespace
