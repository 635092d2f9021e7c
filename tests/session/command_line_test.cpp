// The information options and the "--" marker through the real executable,
// with a stub xterm that records how it was started: the options print and
// start nothing, and every other word still reaches the argument route.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support.h"

extern char **environ;

namespace {

using pmtest::Sandbox;
namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

enum class Out { File, DevFull, Closed };

// Runs pathmoor with the words from the sandbox's root, standard output and
// standard error going to files (or output to /dev/full, or closed).
Outcome RunPathmoor(const Sandbox &box, const std::vector<std::string> &words, Out out = Out::File) {
    const std::string outFile = box.root() + "/stdout", errFile = box.root() + "/stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out == Out::File) posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out == Out::DevFull) posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
    if (out == Out::Closed) posix_spawn_file_actions_addclose(&fa, 1);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, box.root().c_str());
    std::string exe = PATHMOOR_EXE;
    std::vector<std::string> args{exe};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome r;
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = out == Out::File ? ReadFile(outFile) : "";
    r.err = ReadFile(errFile);
    return r;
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
    const Outcome help = RunPathmoor(box, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: pathmoor [PATH]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const Outcome shortHelp = RunPathmoor(box, {"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    EXPECT_EQ(shortHelp.err, "");
    // The version is the project's, the one the man page and the package name.
    const Outcome version = RunPathmoor(box, {"--version"});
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
        const Outcome r = RunPathmoor(box, {word}, Out::DevFull);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("pathmoor: cannot write to standard output: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A closed standard output is /dev/null by the time main runs: the text
    // goes nowhere, as the caller asked, and that is no failure.
    for (const char *word : {"--help", "--version"}) {
        SCOPED_TRACE(std::string(word) + " to a closed descriptor");
        const Outcome r = RunPathmoor(box, {word}, Out::Closed);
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
        const Outcome r = RunPathmoor(box, c.words);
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
