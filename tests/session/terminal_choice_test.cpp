// Which terminal a session runs in, through stub terminals: the order of
// $TERMINAL, xdg-terminal-exec, the desktop's settings, x-terminal-emulator
// and the probe of PATH; the terminals passed over for the session's display;
// and the lookup of a program on PATH (terminal_choice.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

using pmtest::kAwkwardName;
using pmtest::kFFFD;
using pmtest::Replace;
using pmtest::Sandbox;
using pmtest::StderrCapture;
namespace fs = std::filesystem;

// Which terminal is chosen, given what is installed and configured.
struct ChoiceCase {
    const char *name;
    std::vector<std::string> installed;                    // stubs in bin/
    std::vector<std::pair<std::string, std::string>> links;  // bin/name -> target (relative to bin/)
    std::vector<std::pair<std::string, std::string>> files;  // files below the sandbox root
    std::vector<std::pair<std::string, std::string>> env;    // "@ROOT" stands for the root
    std::string expected;                                  // file name of the program that ran
};

// Runs one case: installs its terminals, links and files, sets its
// environment (with only WAYLAND_DISPLAY as the display when waylandOnly; a
// case may set DISPLAY again), starts a session and checks which program ran,
// in the target directory.
void ExpectChoice(const ChoiceCase &c, bool waylandOnly) {
    Sandbox box;
    if (waylandOnly) {
        ::unsetenv("DISPLAY");
        ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    }
    for (const auto &name : c.installed) box.Install(name);
    for (const auto &[name, to] : c.links) fs::create_symlink(to, box.bin() + "/" + name);
    for (const auto &[rel, content] : c.files) box.Write(rel, content);
    for (const auto &[name, value] : c.env) ::setenv(name.c_str(), Replace(value, "@ROOT", box.root()).c_str(), 1);
    ASSERT_EQ(box.Start(), NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    ASSERT_FALSE(rec->argv.empty());
    EXPECT_EQ(rec->argv[0], box.bin() + "/" + c.expected);
    EXPECT_EQ(rec->cwd, box.target());
}

TEST(SessionChoice, TerminalsAreChosenInOrder) {
    const std::vector<std::string> many = {"xterm", "kitty", "konsole", "gnome-terminal", "lxterminal",
                                           "xfce4-terminal"};
    const ChoiceCase cases[] = {
        {"probe order: the table, xterm last", {"xterm", "kitty"}, {}, {}, {}, "kitty"},
        {"only xterm", {"xterm"}, {}, {}, {}, "xterm"},
        {"probe without a desktop", many, {}, {}, {}, "gnome-terminal"},
        {"the desktop's own terminal first", many, {}, {}, {{"XDG_CURRENT_DESKTOP", "KDE"}}, "konsole"},
        {"desktop names are case-insensitive, first match wins",
         many, {}, {}, {{"XDG_CURRENT_DESKTOP", "ubuntu:xfce"}}, "xfce4-terminal"},
        {"KDE's kdeglobals",
         many, {}, {{"home/.config/kdeglobals", "[General]\nTerminalApplication=kitty --hold\n"}},
         {{"XDG_CURRENT_DESKTOP", "KDE"}}, "kitty"},
        {"kdeglobals with a KDE key suffix",
         many, {}, {{"home/.config/kdeglobals", "[Other]\nTerminalApplication=xterm\n[General]\nTerminalApplication[$e]=lxterminal\n"}},
         {{"XDG_CURRENT_DESKTOP", "KDE"}}, "lxterminal"},
        {"Xfce's helpers.rc under XDG_CONFIG_HOME",
         many, {}, {{"cfg/xfce4/helpers.rc", "WebBrowser=firefox\nTerminalEmulator=lxterminal\n"}},
         {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"XDG_CONFIG_HOME", "@ROOT/cfg"}}, "lxterminal"},
        {"LXDE's libfm.conf",
         many, {}, {{"home/.config/libfm/libfm.conf", "[config]\nterminal=xfce4-terminal -e %s\n"}},
         {{"XDG_CURRENT_DESKTOP", "LXDE"}}, "xfce4-terminal"},
        {"another desktop's settings are not read",
         many, {}, {{"home/.config/kdeglobals", "[General]\nTerminalApplication=kitty\n"}},
         {{"XDG_CURRENT_DESKTOP", "GNOME"}}, "gnome-terminal"},
        {"settings of every desktop when none is named",
         many, {}, {{"home/.config/libfm/libfm.conf", "[config]\nterminal=kitty\n"}}, {}, "kitty"},
        {"a setting naming a missing terminal falls through",
         many, {}, {{"home/.config/kdeglobals", "[General]\nTerminalApplication=yakuake\n"}},
         {{"XDG_CURRENT_DESKTOP", "KDE"}}, "konsole"},
        {"x-terminal-emulator is resolved to the terminal it points to",
         many, {{"x-terminal-emulator", "konsole"}}, {}, {}, "konsole"},
        {"a Debian wrapper is passed over for the real terminal",
         {"gnome-terminal", "gnome-terminal.wrapper", "xterm"},
         {{"x-terminal-emulator", "gnome-terminal.wrapper"}}, {}, {}, "gnome-terminal"},
        {"desktop settings come before x-terminal-emulator",
         many, {{"x-terminal-emulator", "konsole"}},
         {{"home/.config/kdeglobals", "[General]\nTerminalApplication=lxterminal\n"}}, {}, "lxterminal"},
        {"xdg-terminal-exec comes before the desktop's settings",
         {"xdg-terminal-exec", "kitty"}, {},
         {{"home/.config/kdeglobals", "[General]\nTerminalApplication=kitty\n"}}, {}, "xdg-terminal-exec"},
        {"$TERMINAL comes first",
         {"xdg-terminal-exec", "kitty", "xterm"}, {{"x-terminal-emulator", "kitty"}}, {},
         {{"TERMINAL", "xterm"}}, "xterm"},
        {"$TERMINAL as an absolute path", {"kitty"}, {}, {}, {{"TERMINAL", "@ROOT/bin/xterm"}}, "kitty"},
        {"$TERMINAL that is missing falls through", {"kitty"}, {}, {}, {{"TERMINAL", "no-such-term"}}, "kitty"},
        {"foot is passed over without a Wayland display",
         {"foot", "xterm"}, {}, {}, {{"TERMINAL", "foot"}}, "xterm"},
        {"foot as x-terminal-emulator is passed over without a Wayland display",
         {"foot", "xterm"}, {{"x-terminal-emulator", "foot"}}, {}, {}, "xterm"},
        {"foot runs on a Wayland display",
         {"foot", "xterm"}, {}, {}, {{"TERMINAL", "foot"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "foot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectChoice(c, false);
    }
}

// With only a Wayland display, a terminal that needs X is passed over
// wherever it comes from, x-terminal-emulator included; a Qt terminal runs
// there only when Qt is told to use Wayland.
TEST(SessionChoice, OnlyAWaylandDisplayPassesOverXTerminals) {
    const std::vector<std::pair<std::string, std::string>> xfce = {{"XDG_CURRENT_DESKTOP", "XFCE"},
                                                                   {"XDG_CONFIG_HOME", "@ROOT/cfg"}};
    const ChoiceCase cases[] = {
        {"x-terminal-emulator pointing at xterm gives way to the probe",
         {"xterm", "foot"}, {{"x-terminal-emulator", "xterm"}}, {}, {}, "foot"},
        {"x-terminal-emulator pointing at urxvt, an X terminal probed next",
         {"urxvt", "rxvt-unicode", "stterm", "xterm", "sakura"}, {{"x-terminal-emulator", "urxvt"}}, {}, {},
         "sakura"},
        {"$TERMINAL naming an X terminal", {"stterm", "kitty"}, {}, {}, {{"TERMINAL", "stterm"}}, "kitty"},
        {"$TERMINAL as a path to an X terminal", {"xterm", "alacritty"}, {}, {}, {{"TERMINAL", "@ROOT/bin/xterm"}},
         "alacritty"},
        {"the desktop's setting naming an X terminal",
         {"rxvt-unicode", "xfce4-terminal"}, {}, {{"cfg/xfce4/helpers.rc", "TerminalEmulator=rxvt-unicode\n"}},
         xfce, "xfce4-terminal"},
        {"the desktop's setting naming x-terminal-emulator, an X terminal",
         {"xterm", "terminology"}, {{"x-terminal-emulator", "xterm"}},
         {{"cfg/xfce4/helpers.rc", "TerminalEmulator=debian-x-terminal-emulator\n"}}, xfce, "terminology"},
        {"a terminal that runs on Wayland is still taken from x-terminal-emulator",
         {"terminator", "foot"}, {{"x-terminal-emulator", "terminator"}}, {}, {}, "terminator"},
        {"an unknown terminal is still offered", {"mystery-term", "foot"}, {}, {}, {{"TERMINAL", "mystery-term"}},
         "mystery-term"},
        {"with DISPLAY set too, the X terminal runs",
         {"xterm", "foot"}, {{"x-terminal-emulator", "xterm"}}, {}, {{"DISPLAY", ":1"}}, "xterm"},
        // Qt picks X unless told otherwise.
        {"konsole with nothing telling Qt to use Wayland",
         {"konsole", "alacritty"}, {}, {}, {{"XDG_CURRENT_DESKTOP", "KDE"}}, "alacritty"},
        {"konsole in a Wayland session",
         {"konsole", "alacritty"}, {}, {}, {{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_SESSION_TYPE", "wayland"}},
         "konsole"},
        {"qterminal with wayland later in QT_QPA_PLATFORM's list",
         {"qterminal", "foot"}, {}, {}, {{"TERMINAL", "qterminal"}, {"QT_QPA_PLATFORM", "xcb;wayland-egl"}},
         "qterminal"},
        {"qterminal with QT_QPA_PLATFORM=xcb, which wins over the session type",
         {"qterminal", "foot"}, {}, {},
         {{"TERMINAL", "qterminal"}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_SESSION_TYPE", "wayland"}}, "foot"},
        {"qterminal in GNOME's Wayland session, where Qt keeps to X",
         {"qterminal", "foot"}, {}, {},
         {{"TERMINAL", "qterminal"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, "foot"},
        {"qterminal in a Wayland session named GNOME by XDG_SESSION_DESKTOP",
         {"qterminal", "foot"}, {}, {},
         {{"TERMINAL", "qterminal"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_SESSION_DESKTOP", "gnome"}}, "foot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectChoice(c, true);
    }
}

// xdg-terminal-exec is told the title and the directory only when its file
// names both options: older versions run every argument as a command.
TEST(SessionChoice, XdgTerminalExecGetsOptionsOnlyWhereItTakesThem) {
    struct Case {
        const char *name;
        const char *script;  // a stand-in run through sh, or null for the plain stub
        bool options;
    } cases[] = {
        {"an old version (the stub: neither option)", nullptr, false},
        {"a version that parses both options",
         "case \"$1\" in --title=*) ;; esac\ncase \"$2\" in --dir=*) ;; esac\n", true},
        {"a version with --title= alone is told nothing", "case \"$1\" in --title=*) ;; esac\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box(kAwkwardName);
        std::string program = box.bin() + "/xdg-terminal-exec";
        if (c.script == nullptr) {
            box.Install("xdg-terminal-exec");
        } else {
            std::string stub = box.Install("recorder", box.root());
            box.Write("bin/xdg-terminal-exec",
                      std::string("#!/bin/sh\n# xdg-terminal-exec stand-in\n") + c.script + "exec '" + stub +
                          "' \"$@\"\n",
                      0755);
        }
        ASSERT_EQ(box.Start(), NO_ERROR);
        auto rec = box.WaitRecord();
        ASSERT_TRUE(rec);
        ASSERT_FALSE(rec->argv.empty());
        std::vector<std::string> args(rec->argv.begin() + 1, rec->argv.end());
        if (c.options) {
            std::string title = Replace(box.title(), "\xFF", kFFFD);
            EXPECT_EQ(args, (std::vector<std::string>{"--title=" + title, "--dir=" + box.target()}));
        } else {
            EXPECT_EQ(args, std::vector<std::string>{});
            if (c.script == nullptr) {
                EXPECT_EQ(rec->argv[0], program);
            }
        }
        EXPECT_EQ(rec->cwd, box.target());
    }
}

// A program planted in the dropped folder under a terminal's name never runs,
// whatever PATH says about the current directory.
TEST(SessionSafety, PlantedProgramInTheTargetNeverRuns) {
    Sandbox box;
    box.Install("xterm");
    std::string planted = "#!/bin/sh\ntouch \"" + box.root() + "/planted-ran\"\n";
    for (const char *name : {"xterm", "x-terminal-emulator", "gnome-terminal", "tmux", "mystery"})
        box.Write(std::string("target dir/") + name, planted, 0755);
    box.Write("target dir/sub/xterm", planted, 0755);
    for (const std::string &path :
         {std::string(".:") + box.bin(), ":" + box.bin(), box.bin() + ":", "sub:" + box.bin() + ":."}) {
        for (const char *terminal : {"", "./mystery", "mystery", "sub/xterm"}) {
            SCOPED_TRACE(path + " TERMINAL=" + terminal);
            ::setenv("PATH", path.c_str(), 1);
            ::setenv("TERMINAL", terminal, 1);
            fs::remove(box.record());
            ASSERT_EQ(box.Start(), NO_ERROR);
            auto rec = box.WaitRecord();
            ASSERT_TRUE(rec);
            EXPECT_EQ(rec->argv[0], box.bin() + "/xterm");
            EXPECT_FALSE(fs::exists(box.root() + "/planted-ran"));
        }
    }
}

TEST(SessionSafety, ResolveProgramSkipsEmptyAndRelativeEntries) {
    Sandbox box;
    std::string real = box.Install("xterm");
    box.Install("xterm", box.target());
    ASSERT_EQ(::chdir(box.target().c_str()), 0);
    ::setenv("PATH", ("::.:./:" + box.bin()).c_str(), 1);
    EXPECT_EQ(pm::ResolveProgram("xterm"), real);
    EXPECT_EQ(pm::ResolveProgram("./xterm"), "");
    EXPECT_EQ(pm::ResolveProgram(real), real);
    EXPECT_EQ(pm::ResolveProgram(""), "");
    ::setenv("PATH", ".", 1);
    EXPECT_EQ(pm::ResolveProgram("xterm"), "");
    box.Write("bin/not-executable", "x", 0644);
    ::setenv("PATH", box.bin().c_str(), 1);
    EXPECT_EQ(pm::ResolveProgram("not-executable"), "");
    fs::create_directories(box.bin() + "/dir-named-term");
    EXPECT_EQ(pm::ResolveProgram("dir-named-term"), "");
}

// The only terminals here cannot run on the session's display: none is
// started, and the error line says why for each, wherever it was found.
TEST(SessionFailure, OnlyTerminalsForAnotherDisplay) {
    struct Case {
        const char *name;
        std::vector<std::string> installed;
        const char *xte;                                       // x-terminal-emulator's target, or null
        std::vector<std::pair<std::string, std::string>> env;  // "" as a value: unset
        std::vector<std::string> notes;                        // "@BIN" stands for bin/
    } cases[] = {
        {"foot without a Wayland display", {"foot"}, nullptr, {{"TERMINAL", "foot"}},
         {"@BIN/foot (needs a Wayland display; WAYLAND_DISPLAY is unset)"}},
        {"X terminals without an X display", {"xterm", "stterm"}, "xterm",
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}, {"TERMINAL", "stterm"}},
         {"@BIN/stterm (needs an X display; DISPLAY is unset)", "@BIN/xterm (needs an X display; DISPLAY is unset)"}},
        {"konsole without an X display, Qt not told to use Wayland", {"konsole"}, nullptr,
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
         {"@BIN/konsole (needs an X display; DISPLAY is unset, and neither QT_QPA_PLATFORM nor XDG_SESSION_TYPE "
          "names wayland)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        for (const auto &name : c.installed) box.Install(name);
        if (c.xte) fs::create_symlink(c.xte, box.bin() + "/x-terminal-emulator");
        for (const auto &[name, value] : c.env) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        StderrCapture err;
        APIRET rc = box.Start();
        std::string text = err.Stop();
        EXPECT_EQ(rc, static_cast<APIRET>(ERROR_SMG_START_FAILED));
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        for (const auto &note : c.notes) {
            EXPECT_NE(text.find(Replace(note, "@BIN", box.bin())), std::string::npos) << text;
        }
        EXPECT_FALSE(pmtest::WaitForFile(box.record(), std::chrono::milliseconds(300))) << "a terminal was started";
    }
}

}  // namespace
