// The information options and the "--" marker through the real executable,
// with a stub xterm that records how it was started: the options print and
// start nothing, and every other word still reaches the argument route.
#include <gtest/gtest.h>
#include <fcntl.h>

#include "support.h"
#include "support/run_program.h"

namespace {

using pm::testsupport::ProgramResult;
using pm::testsupport::RunProgram;
using pm::testsupport::Stdio;
using pmtest::Sandbox;
namespace fs = std::filesystem;

// Runs pathmoor with the words from the sandbox's root, standard input on
// /dev/null, standard output and standard error captured (or output given
// as out: /dev/full, or closed).
ProgramResult RunPathmoor(const Sandbox &box, const std::vector<std::string> &words,
                          Stdio out = Stdio::Captured()) {
    std::vector<std::string> args{PATHMOOR_BIN};
    args.insert(args.end(), words.begin(), words.end());
    return RunProgram(args, {.cwd = box.root(), .in = Stdio::File("/dev/null", O_RDONLY), .out = std::move(out)});
}

// The value that follows an option in the recorded argv ("" when absent).
std::string ArgAfter(const pmtest::Record &rec, const std::string &opt) {
    for (size_t i = 0; i + 1 < rec.argv.size(); ++i) {
        if (rec.argv[i] == opt) return rec.argv[i + 1];
    }
    return "";
}

TEST(CommandLine, InformationOptionsPrintAndStartNothing) {
    Sandbox box;
    box.Install("xterm");
    const ProgramResult help = RunPathmoor(box, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: pathmoor [PATH]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const ProgramResult shortHelp = RunPathmoor(box, {"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    EXPECT_EQ(shortHelp.err, "");
    // The version is the project's, the one the man page and the package name.
    const ProgramResult version = RunPathmoor(box, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pathmoor " PATHMOOR_PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(box.record())) << "a terminal was started";
}

TEST(CommandLine, AnOutputThatCannotBeWrittenIsReported) {
    Sandbox box;
    box.Install("xterm");
    for (const char *word : {"--help", "--version"}) {
        SCOPED_TRACE(std::string(word) + " to /dev/full");
        const ProgramResult r = RunPathmoor(box, {word}, Stdio::File("/dev/full", O_WRONLY));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("pathmoor: cannot write to standard output: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A closed standard output is /dev/null by the time main runs: the text
    // goes nowhere, as the caller asked, and that is no failure.
    for (const char *word : {"--help", "--version"}) {
        SCOPED_TRACE(std::string(word) + " to a closed descriptor");
        const ProgramResult r = RunPathmoor(box, {word}, Stdio::Closed());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(fs::exists(box.record())) << "a terminal was started";
}

TEST(CommandLine, EveryOtherWordIsStillThePath) {
    struct Case {
        std::vector<std::string> words;
        std::string title;  // after "Command Prompt - "
        std::string cwd;    // relative to the root; "" for the root itself
        bool queried;       // the path could be queried
    };
    const Case cases[] = {
        // The marker reaches paths named like the options.
        {{"--", "--help"}, "--help", "--help", true},
        {{"--", "-h", "ignored"}, "-h", "-h", true},
        {{"--", "--version"}, "--version", "", false},
        {{"--", "--"}, "--", "", false},
        {{"./--help"}, "./--help", "--help", true},
        // Not the only word: the first word is the path, the rest ignored.
        {{"--help", "x"}, "--help", "--help", true},
        {{"--version", "--help"}, "--version", "", false},
        // Not exactly an option.
        {{"-help"}, "-help", "", false},
        {{"--HELP"}, "--HELP", "", false},
        // A marker alone is the path "--", as before.
        {{"--"}, "--", "", false},
        // After the marker a file still opens its folder.
        {{"--", "target dir/notes.txt", "x"}, "target dir", "target dir", true},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const auto &w : c.words) shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        Sandbox box;
        box.Install("xterm");
        fs::create_directories(box.root() + "/--help");
        fs::create_directories(box.root() + "/-h");
        box.Write("target dir/notes.txt", "x");
        const ProgramResult r = RunPathmoor(box, c.words);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("DosQueryPathInfo error: return code = 2") != std::string::npos, !c.queried) << r.err;
        auto rec = box.WaitRecord();
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->cwd, c.cwd.empty() ? box.root() : box.root() + "/" + c.cwd);
        EXPECT_EQ(ArgAfter(*rec, "-T"), "Command Prompt - " + c.title);
    }
}

}  // namespace
