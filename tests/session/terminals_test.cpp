// Each known terminal's argument vector through a stub terminal: the options
// that carry the title and the directory, an unknown terminal's bare start,
// and where the user's shell is named (the table in terminals.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace {

using pmtest::kAwkwardName;
using pmtest::kFFFD;
using pmtest::PasswdShellForTest;
using pmtest::Replace;
using pmtest::Sandbox;

struct ArgvCase {
    const char *terminal;
    // Builds the expected argv from the program path, the directory, the raw
    // title and its lossy UTF-8 copy.
    std::function<std::vector<std::string>(const std::string &, const std::string &, const std::string &,
                                           const std::string &)>
        expected;
};

TEST(SessionArgv, EachKnownTerminalGetsItsOwnOptions) {
    using V = std::vector<std::string>;
    using S = const std::string &;
    const ArgvCase cases[] = {
        {"gnome-terminal",
         [](S p, S d, S, S u) {
             return V{p, "--title=" + Replace(u, ";", "\xEF\xBC\x9B"), "--working-directory=" + d};
         }},
        {"konsole",
         [](S p, S d, S, S u) {
             std::string k = Replace(Replace(u, ";", "\xEF\xBC\x9B"), "%", "\xEF\xBC\x85");
             return V{p, "--separate", "-p", "tabtitle=" + k, "--workdir=" + d};
         }},
        {"xfce4-terminal",
         [](S p, S d, S, S u) {
             return V{p, "--disable-server", "--dynamic-title-mode=none", "--title=" + u, "--working-directory=" + d};
         }},
        {"mate-terminal",
         [](S p, S d, S, S u) { return V{p, "--disable-factory", "--title=" + u, "--working-directory=" + d}; }},
        {"lxterminal",
         [](S p, S d, S, S u) {
             return V{p, "--no-remote", "--title=" + Replace(u, ",", "\xEF\xBC\x8C"), "--working-directory=" + d};
         }},
        {"qterminal", [](S p, S d, S, S u) { return V{p, "-qwindowtitle", u, "--workdir=" + d}; }},
        {"tilix", [](S p, S d, S, S u) { return V{p, "--new-process", "--title=" + u, "--working-directory=" + d}; }},
        {"terminator", [](S p, S d, S, S u) { return V{p, "--no-dbus", "--title=" + u, "--working-directory=" + d}; }},
        {"alacritty", [](S p, S d, S, S u) { return V{p, "--title=" + u, "--working-directory=" + d}; }},
        {"kitty", [](S p, S d, S, S u) { return V{p, "--title=" + u, "--directory=" + d}; }},
        {"foot",
         [](S p, S d, S, S u) {
             return V{p, "--override=locked-title=yes", "--title=" + u, "--working-directory=" + d};
         }},
        {"wezterm", [](S p, S d, S, S) { return V{p, "start", "--always-new-process", "--cwd=" + d}; }},
        {"urxvt", [](S p, S d, S t, S) { return V{p, "-T", t, "-cd", d}; }},
        {"rxvt-unicode", [](S p, S d, S t, S) { return V{p, "-T", t, "-cd", d}; }},
        {"st", [](S p, S, S t, S) { return V{p, "-t", t}; }},
        {"stterm", [](S p, S, S t, S) { return V{p, "-t", t}; }},
        {"sakura", [](S p, S d, S, S u) { return V{p, "--title=" + u, "--working-directory=" + d}; }},
        {"terminology", [](S p, S d, S, S u) { return V{p, "--title=" + u, "--current-directory=" + d}; }},
        {"xterm",
         [](S p, S, S, S u) {
             return V{p, "-xrm", "*allowTitleOps: false", "-xrm", "*titleEncoding: UTF8_STRING", "-T", u};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.terminal);
        Sandbox box(kAwkwardName);
        // The shell these terminals would run anyway, so none is named.
        ::setenv("SHELL", PasswdShellForTest().c_str(), 1);
        ::setenv("WAYLAND_DISPLAY", "wayland-pathmoor-test", 1);  // foot runs only there
        std::string program = box.Install(c.terminal);
        PID pid = 0;
        ASSERT_EQ(box.Start(nullptr, &pid), NO_ERROR);
        auto rec = box.WaitRecord();
        ASSERT_TRUE(rec);
        std::string dir = box.target();
        std::string title = "Command Prompt - " + dir;
        std::string lossy = Replace(title, "\xFF", kFFFD);
        EXPECT_EQ(rec->argv, c.expected(program, dir, title, lossy));
        EXPECT_EQ(rec->cwd, dir);
        EXPECT_EQ(rec->pid, static_cast<long>(pid));
    }
}

TEST(SessionArgv, UnknownTerminalGetsNoOptionsAndStillStartsInTheDirectory) {
    Sandbox box;
    std::string program = box.Install("mystery-term");
    ::setenv("TERMINAL", "mystery-term", 1);
    ASSERT_EQ(box.Start(), NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->argv, std::vector<std::string>{program});
    EXPECT_EQ(rec->cwd, box.target());
}

// Terminals that take their shell from the password entry are told the
// user's shell when it is another one; the rest read $SHELL, which is always
// set to the user's shell. "OTHER" and "SPACED" stand for shells of the
// sandbox's own, one with a space in its path.
TEST(SessionArgv, ShellIsNamedOnlyWhereTheTerminalWouldIgnoreIt) {
    const std::string passwd = PasswdShellForTest();
    struct Case {
        const char *terminal;
        std::string shell;
        std::vector<std::string> tail;  // what must end argv
        bool named;
    } cases[] = {
        {"gnome-terminal", "SPACED", {}, false},  // not a plain path: never named
        {"gnome-terminal", passwd, {}, false},
        {"gnome-terminal", "OTHER", {"--", "OTHER"}, true},
        {"mate-terminal", "OTHER", {"-x", "OTHER"}, true},
        {"tilix", "OTHER", {"-e", "OTHER"}, true},
        {"kitty", "OTHER", {"OTHER"}, true},  // the program to run follows the options
        {"terminator", "OTHER", {"-x", "OTHER"}, true},
        {"kitty", passwd, {}, false},
        {"xterm", "OTHER", {}, false},
    };
    for (auto c : cases) {
        Sandbox box;
        const std::string other = box.Install("pm-other-shell");
        const std::string spaced = box.Write("pm test/zsh", "#!/bin/sh\n", 0755);
        auto real = [&](const std::string &s) { return s == "OTHER" ? other : s == "SPACED" ? spaced : s; };
        c.shell = real(c.shell);
        for (auto &t : c.tail) t = real(t);
        SCOPED_TRACE(std::string(c.terminal) + " " + c.shell);
        box.Install(c.terminal);
        ::setenv("SHELL", c.shell.c_str(), 1);
        ASSERT_EQ(box.Start(), NO_ERROR);
        auto rec = box.WaitRecord();
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->env["SHELL"], c.shell);
        if (c.named) {
            ASSERT_GE(rec->argv.size(), c.tail.size());
            EXPECT_EQ(std::vector<std::string>(rec->argv.end() - c.tail.size(), rec->argv.end()), c.tail);
        } else {
            for (const auto &a : rec->argv) EXPECT_NE(a, c.shell);
        }
    }
}

}  // namespace
