// Which terminal a session runs in, through stub terminals: the order of
// $TERMINAL, xdg-terminal-exec, the desktop's settings, x-terminal-emulator
// and the probe of PATH; the terminals passed over for the session's display;
// and the lookup of a program on PATH (terminal_choice.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "posix/desktop_entry.h"
#include "support.h"
#include "support/run_program.h"

namespace {

using pmtest::kAwkwardName;
using pmtest::kFFFD;
using pmtest::Replace;
using pmtest::Sandbox;
using pmtest::StderrCapture;
namespace fs = std::filesystem;

// A desktop entry in the user's applications folder (below the sandbox
// root), as a terminal's package or Flatpak installs it.
std::pair<std::string, std::string> Entry(const std::string &rel, const std::string &exec,
                                          const std::string &more = "Categories=System;TerminalEmulator;\n") {
    // The Exec value goes in raw, so a caller writes it as it would stand in the file, escapes
    // included. The further keys follow it directly, which means each must be a whole line ending
    // in a newline. They may also open a new group, as the row with a Desktop Action does. Passing
    // them replaces the default Categories line, so a row that still wants a terminal must name
    // TerminalEmulator itself.
    return {rel, "[Desktop Entry]\nType=Application\nName=T\nExec=" + exec + "\n" + more};
}
// Below the sandbox's HOME, at the default place for a user's data, which applies because Sandbox
// unsets XDG_DATA_HOME. The trailing slash lets a row append a file name or a subfolder.
const std::string kApps = "home/.local/share/applications/";

// Which terminal is chosen, given what is installed and configured.
struct ChoiceCase {
    // Used as the trace label, so a failure inside the shared helper can be told from the other
    // rows'.
    const char *name;
    // The order here has no influence on the result: the lists below start with xterm, yet the
    // probe without a desktop is expected to take gnome-terminal.
    std::vector<std::string> installed;                    // stubs in bin/
    std::vector<std::pair<std::string, std::string>> links;  // bin/name -> target (relative to bin/)
    std::vector<std::pair<std::string, std::string>> files;  // files below the sandbox root
    // Applied after Sandbox has set up its own environment, so a row can override what the sandbox
    // sets, such as DISPLAY.
    std::vector<std::pair<std::string, std::string>> env;    // "@ROOT" stands for the root
    std::string expected;                                  // file name of the program that ran
};

// Runs one case: installs its terminals, links and files, sets its
// environment (with only WAYLAND_DISPLAY as the display when waylandOnly; a
// case may set DISPLAY again), starts a session and checks which program ran,
// in the target directory.
void ExpectChoice(const ChoiceCase &c, bool waylandOnly) {
    // The constructor clears or resets the variables that steer the choice, so what an earlier row
    // set in this same process does not reach the next one. It has to come before any setenv
    // below.
    Sandbox box;
    // Sandbox leaves DISPLAY set and WAYLAND_DISPLAY unset, so both have to be flipped. Doing it
    // before the row's own environment is applied is what lets a row bring DISPLAY back.
    if (waylandOnly) {
        ::unsetenv("DISPLAY");
        ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    }
    for (const auto &name : c.installed) box.Install(name);
    // The link text is relative and is resolved from bin/, so "konsole" points at bin/konsole.
    // create_symlink throws if the name exists already, so a row must not list one name both as
    // installed and as a link.
    for (const auto &[name, to] : c.links) fs::create_symlink(to, box.bin() + "/" + name);
    for (const auto &[rel, content] : c.files) box.Write(rel, content);
    // The root has a random name made by mkdtemp, so rows write @ROOT and it is filled in here,
    // once the sandbox exists. For example "@ROOT/cfg" becomes a cfg directory next to bin/ and
    // home/.
    for (const auto &[name, value] : c.env) ::setenv(name.c_str(), Replace(value, "@ROOT", box.root()).c_str(), 1);
    // Start changes this process's working directory to the target before it starts the session. A
    // failed ASSERT returns from this helper alone, so the caller's loop goes on with its next
    // row.
    ASSERT_EQ(box.Start(), NO_ERROR);
    // The terminal is a separate process, so its record may appear after Start has returned. This
    // polls for up to ten seconds and gives nullopt when no record comes, which the next check
    // must catch before rec is dereferenced.
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    ASSERT_FALSE(rec->argv.empty());
    // Every installed program is a copy of the same stub, so the path it was started under is what
    // tells them apart. It also shows that links are resolved: with x-terminal-emulator pointing
    // to konsole, argv[0] has to be bin/konsole and not the link's own path.
    EXPECT_EQ(rec->argv[0], box.bin() + "/" + c.expected);
    EXPECT_EQ(rec->cwd, box.target());
}

TEST(SessionChoice, TerminalsAreChosenInOrder) {
    // Several terminals are installed at once, so that a setting which is ignored shows up as a
    // different program and not as the same one chosen for another reason.
    const std::vector<std::string> many = {"xterm", "kitty", "konsole", "gnome-terminal", "lxterminal",
                                           "xfce4-terminal"};
    // Most rows set one source against a weaker one, so the expected name shows which source won.
    // With "ubuntu:xfce", ubuntu leads to no terminal of its own and xfce matches in lower case,
    // giving xfce4-terminal. With KDE and a TerminalApplication of yakuake, which is not
    // installed, the choice drops to KDE's own konsole. In the row with two groups in kdeglobals,
    // the key under [Other] names xterm and must be ignored in favour of the one under [General].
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
        {"the user's desktop setting comes before an old xdg-terminal-exec",
         {"xdg-terminal-exec", "kitty"}, {},
         {{"home/.config/kdeglobals", "[General]\nTerminalApplication=kitty\n"}}, {}, "kitty"},
        {"an old xdg-terminal-exec comes before x-terminal-emulator",
         {"xdg-terminal-exec", "kitty"}, {{"x-terminal-emulator", "kitty"}}, {}, {}, "xdg-terminal-exec"},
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
        // With false the sandbox's X display stays in place. A row that needs Wayland as well adds
        // WAYLAND_DISPLAY through its own environment, as the last foot row does.
        ExpectChoice(c, false);
    }
}

// What the user chose comes before what the system chose, and both before
// x-terminal-emulator: KDE's TerminalService (a desktop entry), the lists of
// preferred terminals, the system-wide copies of the settings files.
TEST(SessionChoice, TheUsersChoiceBeforeTheSystemsBeforeXTerminalEmulator) {
    const std::vector<std::string> many = {"xterm", "kitty", "konsole", "gnome-terminal", "lxterminal",
                                           "xfce4-terminal", "mate-terminal"};
    // No row below expects konsole, so a choice that falls through to x-terminal-emulator, or to
    // KDE's own terminal, fails visibly. Keep that property when adding rows.
    const std::vector<std::pair<std::string, std::string>> xte = {{"x-terminal-emulator", "konsole"}};
    // Sandbox already sets this same value, and the same holds for the data directories below.
    // Listing it in a row shows which source the row depends on and does not change the
    // environment.
    const std::pair<std::string, std::string> sysDirs = {"XDG_CONFIG_DIRS", "@ROOT/etc-xdg"};
    const std::pair<std::string, std::string> dataDirs = {"XDG_DATA_DIRS", "@ROOT/share"};
    const std::pair<std::string, std::string> kde = {"XDG_CURRENT_DESKTOP", "KDE"};
    // In the exclusions row the user's list bars kitty, then names an entry with no file, a hidden
    // one, one without the TerminalEmulator category and one whose TryExec is missing. The
    // system's list follows with kitty, still barred by the user's line, and then lxt.desktop, so
    // lxterminal runs. The entries that must be refused all execute kitty, so accepting any of
    // them by mistake would show. In the subfolder row the dash in kde4-xfce4.desktop stands for a
    // directory, and the file found is kde4/xfce4.desktop.
    const ChoiceCase cases[] = {
        {"KDE's TerminalService, an entry, before TerminalApplication",
         many, xte,
         {{"home/.config/kdeglobals", "[General]\nTerminalApplication=lxterminal\nTerminalService=kitty.desktop\n"},
          Entry(kApps + "kitty.desktop", "kitty")},
         {kde}, "kitty"},
        {"TerminalService names an entry in a subfolder (kde4-konsole.desktop), not a terminal of the probe",
         many, xte,
         {{"home/.config/kdeglobals", "[General]\nTerminalService=kde4-xfce4.desktop\n"},
          Entry(kApps + "kde4/xfce4.desktop", "xfce4-terminal")},
         {kde}, "xfce4-terminal"},
        {"TerminalService naming no entry falls through to TerminalApplication",
         many, xte, {{"home/.config/kdeglobals", "[General]\nTerminalService=gone.desktop\nTerminalApplication=kitty\n"}},
         {kde}, "kitty"},
        {"the system's kdeglobals in XDG_CONFIG_DIRS, before x-terminal-emulator",
         many, xte, {{"etc-xdg/kdeglobals", "[General]\nTerminalApplication=lxterminal\n"}}, {kde, sysDirs},
         "lxterminal"},
        {"the system's TerminalService in XDG_CONFIG_DIRS",
         many, xte,
         {{"etc-xdg/kdeglobals", "[General]\nTerminalService=org.example.Kitty.desktop\n"},
          Entry("share/applications/org.example.Kitty.desktop", "kitty")},
         {kde, sysDirs, dataDirs}, "kitty"},
        {"the user's setting of one desktop before the system's of another",
         many, xte,
         {{"etc-xdg/kdeglobals", "[General]\nTerminalApplication=kitty\n"},
          {"home/.config/libfm/libfm.conf", "[config]\nterminal=lxterminal\n"}},
         {sysDirs}, "lxterminal"},
        {"the user's Xfce helpers.rc before the system's",
         many, xte,
         {{"etc-xdg/xfce4/helpers.rc", "TerminalEmulator=kitty\n"},
          {"home/.config/xfce4/helpers.rc", "TerminalEmulator=lxterminal\n"}},
         {{"XDG_CURRENT_DESKTOP", "XFCE"}, sysDirs}, "lxterminal"},
        {"the user's xdg-terminals.list before the desktop's settings",
         many, xte,
         {{"home/.config/xdg-terminals.list", "# mine\n  kitty.desktop  \n"}, Entry(kApps + "kitty.desktop", "kitty"),
          {"home/.config/kdeglobals", "[General]\nTerminalApplication=lxterminal\n"}},
         {kde}, "kitty"},
        {"the desktop's own list before the general one, desktops in XDG_CURRENT_DESKTOP's order",
         many, xte,
         {{"home/.config/xdg-terminals.list", "kitty.desktop\n"},
          {"home/.config/xfce-xdg-terminals.list", "lxt.desktop\n"}, Entry(kApps + "kitty.desktop", "kitty"),
          Entry(kApps + "lxt.desktop", "lxterminal")},
         {{"XDG_CURRENT_DESKTOP", "ubuntu:XFCE"}}, "lxterminal"},
        {"exclusions, missing entries, hidden ones, non-terminals and a missing TryExec are passed over",
         many, xte,
         {{"home/.config/xdg-terminals.list", "-kitty.desktop\nmissing.desktop\nhidden.desktop\nviewer.desktop\n"
                                              "tryexec.desktop\n"},
          {"etc-xdg/xdg-terminals.list", "kitty.desktop\nlxt.desktop\n"}, Entry(kApps + "kitty.desktop", "kitty"),
          Entry(kApps + "hidden.desktop", "kitty", "Categories=TerminalEmulator;\nHidden=true\n"),
          Entry(kApps + "viewer.desktop", "kitty", "Categories=Viewer;\n"),
          Entry(kApps + "tryexec.desktop", "kitty", "Categories=TerminalEmulator;\nTryExec=no-such-program\n"),
          Entry(kApps + "lxt.desktop", "lxterminal")},
         {sysDirs}, "lxterminal"},
        {"an entry's action supplies the Exec line",
         many, xte,
         {{"home/.config/xdg-terminals.list", "multi.desktop:new-window\n"},
          Entry(kApps + "multi.desktop", "kitty",
                "Categories=TerminalEmulator;\nActions=new-window;\n[Desktop Action new-window]\nName=N\n"
                "Exec=xfce4-terminal --window\n")},
         {}, "xfce4-terminal"},
        {"a second Flatpak is tried when the first cannot start: one flatpak program, two terminals",
         {"xterm", "kitty", "konsole", "flatpak"}, xte,
         {{"home/.config/xdg-terminals.list", "org.example.Gone.desktop\norg.example.Kitty.desktop\n"},
          Entry(kApps + "org.example.Gone.desktop", "flatpak run --command=foot org.example.Gone"),
          Entry(kApps + "org.example.Kitty.desktop", "flatpak run --command=kitty org.example.Kitty")},
         {}, "flatpak"},
        {"the system's list in XDG_CONFIG_DIRS before x-terminal-emulator",
         many, xte, {{"etc-xdg/xdg-terminals.list", "kitty.desktop\n"}, Entry(kApps + "kitty.desktop", "kitty")},
         {sysDirs}, "kitty"},
        {"the data directories' list after the system's settings, before x-terminal-emulator",
         many, xte,
         {{"share/xdg-terminal-exec/xdg-terminals.list", "kitty.desktop\n"}, Entry(kApps + "kitty.desktop", "kitty")},
         {dataDirs}, "kitty"},
        {"the system's settings before the data directories' list",
         many, xte,
         {{"share/xdg-terminal-exec/xdg-terminals.list", "kitty.desktop\n"}, Entry(kApps + "kitty.desktop", "kitty"),
          {"etc-xdg/kdeglobals", "[General]\nTerminalApplication=lxterminal\n"}},
         {dataDirs, sysDirs}, "lxterminal"},
        {"$TERMINAL still comes first",
         many, xte,
         {{"home/.config/xdg-terminals.list", "kitty.desktop\n"}, Entry(kApps + "kitty.desktop", "kitty")},
         {{"TERMINAL", "xterm"}}, "xterm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectChoice(c, false);
    }
}

// How a desktop entry's Exec line becomes the terminal's command line: the
// table's own options for a terminal it knows (the entry's arguments are
// dropped, a Flatpak's "run ... APP" kept); the entry's X-TerminalArg keys
// for one it does not, else the working folder alone. Quoting follows the
// desktop entry format, and no shell is involved.
TEST(SessionChoice, DesktopEntriesResolveToTheirTerminal) {
    struct Case {
        const char *name;
        // C++ escaping comes on top of the file's own. In the quoting row, four backslashes
        // between a and b in this source are two in the file and one in the argument the terminal
        // receives.
        std::string exec;   // the Exec value as written in the file ("@ROOT" the sandbox root)
        // How an X-TerminalArg value ends decides how its argument is passed. "--window-title="
        // ends in an equals sign, so the title is joined to it as one argument, while "--cwd" does
        // not, so the directory follows as an argument of its own.
        std::string more;   // further keys
        // The value usr-bin/flatpak is a marker and not a real place: the loop below turns it into
        // bin/flatpak and changes the Exec line to match.
        std::string stub;   // where the stub is installed, below the root
        // The complete command line including argv[0], compared as a whole, so a leftover entry
        // argument or an additional option fails the row.
        std::vector<std::string> argv;  // "@ROOT", "@TITLE" and "@DIR" replaced
    } cases[] = {
        {"a table terminal gets its own options, not the entry's", "kitty --single-instance %U", "", "bin/kitty",
         {"@ROOT/bin/kitty", "--title=@TITLE", "--directory=@DIR"}},
        {"an unknown terminal gets its X-TerminalArg keys, joined or separate",
         "\"@ROOT/my term/mystery\" --flag \"a b\" %F",
         "X-TerminalArgTitle=--window-title=\nX-TerminalArgDir=--cwd\n", "my term/mystery",
         {"@ROOT/my term/mystery", "--flag", "a b", "--window-title=@TITLE", "--cwd", "@DIR"}},
        {"an unknown terminal without the keys gets the working folder alone", "mystery -x%k", "", "bin/mystery",
         {"@ROOT/bin/mystery", "-x"}},
        {"quoting and escapes of the desktop entry format; %% is a percent sign",
         "mystery \"a\\\\b\" \"c\\\"d $x `y`\" 100%% ;|&", "", "bin/mystery",
         {"@ROOT/bin/mystery", "a\\b", "c\"d $x `y`", "100%", ";|&"}},
        {"a Flatpak of a table terminal, by its --command",
         "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=kitty --file-forwarding org.example.Kitty @@u %U @@",
         "", "usr-bin/flatpak",
         {"@ROOT/bin/flatpak", "run", "--branch=stable", "--arch=x86_64", "--command=kitty", "--file-forwarding",
          "org.example.Kitty", "--title=@TITLE", "--directory=@DIR"}},
        {"a Flatpak known by its application id, with a subcommand", "flatpak run org.example.wezterm", "",
         "bin/flatpak", {"@ROOT/bin/flatpak", "run", "org.example.wezterm", "start", "--always-new-process", "--cwd=@DIR"}},
        {"a Flatpak of an unknown terminal, with its keys", "flatpak run --command=blackbox com.example.BlackBox",
         "X-TerminalArgDir=--working-directory=\n", "bin/flatpak",
         {"@ROOT/bin/flatpak", "run", "--command=blackbox", "com.example.BlackBox", "--working-directory=@DIR"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The awkward directory name ends up in both the title and the directory argument, so a
        // space, a semicolon or a percent sign that got split or expanded on the way would change
        // the recorded arguments.
        Sandbox box(kAwkwardName);
        std::string exec = Replace(c.exec, "@ROOT", box.root());
        std::string stub = c.stub;
        // An absolute Exec program is installed where it names; the test
        // puts /usr/bin/flatpak's stand-in in bin/ and names it so.
        if (stub == "usr-bin/flatpak") {
            stub = "bin/flatpak";
            // Runs before the entry is written, so the Exec line names an absolute path that
            // exists in the sandbox. The machine's own flatpak is thereby not involved.
            exec = Replace(exec, "/usr/bin/flatpak", box.bin() + "/flatpak");
        }
        // Install copies the file without creating directories, so a folder such as "my term" must
        // exist first. For bin/, which the sandbox has made already, this does nothing.
        fs::create_directories(fs::path(box.root() + "/" + stub).parent_path());
        box.Install(fs::path(stub).filename(), fs::path(box.root() + "/" + stub).parent_path());
        // The entry carries no Categories key unless the row adds one, and is still expected to be
        // used: naming it in TerminalService is enough. In the lists of preferred terminals, by
        // contrast, an entry with another category is passed over.
        box.Write("home/.local/share/applications/t.desktop",
                  "[Desktop Entry]\nType=Application\nName=T\nExec=" + exec + "\n" + c.more);
        box.Write("home/.config/kdeglobals", "[General]\nTerminalService=t.desktop\n");
        ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        // kitty would be told a shell other than the password entry's.
        ::setenv("SHELL", pmtest::PasswdShellForTest().c_str(), 1);
        ASSERT_EQ(box.Start(), NO_ERROR);
        auto rec = box.WaitRecord();
        ASSERT_TRUE(rec);
        // Built after Start, because the title is composed there from the working directory and
        // box.title() is empty until then.
        std::vector<std::string> want;
        for (const std::string &arg : c.argv) {
            std::string a = Replace(arg, "@ROOT", box.root());
            // The title is expected as valid UTF-8, with U+FFFD in place of the 0xFF byte, while
            // the directory keeps that byte unchanged. A directory altered in the same way would
            // name a folder that does not exist.
            a = Replace(a, "@TITLE", Replace(box.title(), "\xFF", kFFFD));
            want.push_back(Replace(a, "@DIR", box.target()));
        }
        EXPECT_EQ(rec->argv, want);
        // Checked for each row, since the unknown terminal without keys is given no directory
        // argument and learns the folder from its working directory alone.
        EXPECT_EQ(rec->cwd, box.target());
    }
}

// Cinnamon's and MATE's GSettings keys, read through GIO by the real
// program, a fresh process per row (GLib keeps its settings backend and
// schemas for the life of a process). The keys are written to GLib's own
// keyfile backend here; the end-to-end rows write them with gsettings
// through dconf. The dynamic loader's log tells whether GIO was loaded.
TEST(SessionChoice, CinnamonAndMateKeysThroughGio) {
    struct Case {
        const char *name;
        const char *desktop;
        std::string keyfile;  // the user's values, or empty
        bool schemas;         // the installed schemas are found
        bool bus;             // a session bus is named
        std::vector<std::pair<std::string, std::string>> files;
        // Not the full command line: these must occur among the arguments in this order, and
        // others may stand around them. An empty list checks nothing about the arguments.
        std::vector<std::string> argv;  // after argv[0]: "@ROOT" the root
        std::string expected;           // the program that ran, in bin/
        // Loading GIO is part of the expected behaviour, in both directions. The rows with false
        // are those where an earlier source decides, no session bus is named, or the desktop has
        // no such keys.
        bool gioLoaded;
    } cases[] = {
        {"MATE: the user's exec before x-terminal-emulator", "MATE",
         "[org/mate/desktop/applications/terminal]\nexec='kitty'\n", true, true, {}, {}, "kitty", true},
        {"MATE: the schema's default (mate-terminal) before x-terminal-emulator", "MATE", "", true, true, {},
         {"--disable-factory"}, "mate-terminal", true},
        {"MATE: the user's list before the schema's default, which is then never read", "MATE", "", true, true,
         {{"home/.config/xdg-terminals.list", "kitty.desktop\n"}, Entry(kApps + "kitty.desktop", "kitty")}, {},
         "kitty", false},
        {"MATE: the user's exec before the user's settings of another desktop listed later", "MATE:XFCE",
         "[org/mate/desktop/applications/terminal]\nexec='lxterminal --geometry=80x24'\n", true, true,
         {{"home/.config/xfce4/helpers.rc", "TerminalEmulator=kitty\n"}}, {"--no-remote"}, "lxterminal", true},
        {"Cinnamon: the user's exec and exec-arg name an unknown terminal and how it runs the shell", "X-Cinnamon",
         "[org/cinnamon/desktop/applications/terminal]\nexec='mystery'\nexec-arg='--run'\n", true, true, {},
         {"--run", "@ROOT/bin/myshell"}, "mystery", true},
        {"Cinnamon: the schema's default (gnome-terminal); KDE's files are not read outside KDE",
         "X-Cinnamon", "", true, true, {{"etc-xdg/kdeglobals", "[General]\nTerminalApplication=kitty\n"}}, {},
         "gnome-terminal", true},
        {"a schema that is not installed is passed over", "MATE",
         "[org/mate/desktop/applications/terminal]\nexec='kitty'\n", false, true, {}, {"--separate"}, "konsole",
         true},
        {"without a session bus the keys are not read, and GIO is not loaded", "MATE",
         "[org/mate/desktop/applications/terminal]\nexec='kitty'\n", true, false, {}, {"--separate"}, "konsole",
         false},
        {"a desktop without such keys loads no GIO", "KDE", "", true, true, {}, {"--separate"}, "konsole", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        for (const char *name : {"kitty", "konsole", "mate-terminal", "gnome-terminal", "lxterminal", "mystery"})
            box.Install(name);
        // The fallback behind the GSettings keys. Where the keys are not read or their schema is
        // not found, the rows expect konsole through this link.
        fs::create_symlink("konsole", box.bin() + "/x-terminal-emulator");
        // SHELL is pointed at this file below, so that the Cinnamon row can recognise the shell
        // behind exec-arg: "--run" followed by the path of bin/myshell. It is made executable so
        // that it can pass for a usable shell.
        box.Write("bin/myshell", "#!/bin/sh\n", 0755);
        for (const auto &[rel, content] : c.files) box.Write(rel, content);
        // The place where GLib's keyfile backend looks under HOME, as XDG_CONFIG_HOME is unset.
        // With no file written, a key has its schema's default, which is how the rows with an
        // empty keyfile get mate-terminal and gnome-terminal.
        if (!c.keyfile.empty()) box.Write("home/.config/glib-2.0/settings/keyfile", c.keyfile);
        ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        ::setenv("SHELL", (box.bin() + "/myshell").c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("GSETTINGS_SCHEMA_DIR");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The sandbox points XDG_DATA_DIRS at its own share directory, so GIO would find no
        // schemas by itself. Naming the machine's directory makes them visible, which means these
        // rows need the MATE and Cinnamon schemas installed on the machine.
        if (c.schemas) ::setenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas", 1);
        // The keyfile backend never connects: a name is enough.
        if (c.bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + box.root() + "/no-bus").c_str(), 1);
        ::setenv("LD_DEBUG", "files", 1);
        // The target is passed as an argument, since box.Start() would run the session inside this
        // process. LD_DEBUG makes the dynamic loader write the files it loads to standard error,
        // which is read back from out.err below. The variables are removed right afterwards
        // because Sandbox does not reset them, and they would otherwise carry over into later
        // tests.
        pm::testsupport::ProgramResult out =
            pm::testsupport::RunProgram({PATHMOOR_BIN, box.target()}, {.in = pm::testsupport::Stdio::File("/dev/null", O_RDONLY)});
        ::unsetenv("LD_DEBUG");
        ::unsetenv("GSETTINGS_BACKEND");
        ::unsetenv("GSETTINGS_SCHEMA_DIR");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(out.status, 0) << out.err;
        auto rec = box.WaitRecord();
        ASSERT_TRUE(rec);
        ASSERT_FALSE(rec->argv.empty());
        EXPECT_EQ(rec->argv[0], box.bin() + "/" + c.expected);
        std::vector<std::string> rest;
        for (const std::string &arg : c.argv) rest.push_back(Replace(arg, "@ROOT", box.root()));
        // The table's own options are checked elsewhere: here, that the
        // ones the row names are there, in order.
        std::vector<std::string> got(rec->argv.begin() + 1, rec->argv.end());
        auto at = got.begin();
        // Each search begins where the previous one matched, which is what enforces the order.
        // Once an argument is missing, at stays at the end, so the ones after it are reported as
        // missing too. In the Cinnamon row "--run" is found first and the shell's path must come
        // at or after it.
        for (const std::string &want : rest) {
            at = std::find(at, got.end(), want);
            EXPECT_NE(at, got.end()) << want;
        }
        // Compares two truth values, so the row fails both when GIO is missing where it is needed
        // and when it is loaded without need.
        EXPECT_EQ(out.err.find("libgio-2.0.so.0") != std::string::npos, c.gioLoaded);
        // GIO ends the process with this message when settings are opened for a schema that is not
        // installed. The row without schemas relies on the program looking the schema up before it
        // opens the settings.
        EXPECT_EQ(out.err.find("GLib-GIO-ERROR"), std::string::npos) << "GIO aborted";
    }
}

// SplitExec has two kinds of empty answer. A malformed line, such as an unterminated quote, gives
// nullopt, while an empty line is valid and gives a list with no arguments.
TEST(SessionChoice, ExecLinesSplitByTheDesktopEntryRules) {
    using V = std::vector<std::string>;
    // Field codes are removed and not replaced. One that is a whole argument vanishes with it, so
    // the row with seven codes keeps just app and the last word, where "x%%y" becomes "x%y". One
    // inside an argument leaves the rest standing, so "--file=%f" becomes "--file=".
    const std::pair<std::string, std::optional<V>> cases[] = {
        {"a  b   c", V{"a", "b", "c"}},
        {"\"with space\" x", V{"with space", "x"}},
        {"a\\sb", V{"a", "b"}},  // "\s" is a space before the split
        {"\"q\\\\\\\\\" x", V{"q\\", "x"}},  // four in the file are one
        {"app %f %F %u %U %i %c %k x%%y", V{"app", "x%y"}},
        {"app --file=%f", V{"app", "--file="}},
        {"\"unterminated", std::nullopt},
        {"", V{}},
    };
    for (const auto &[line, want] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(pm::SplitExec(line), want);
    }
}

// With only a Wayland display, a terminal that needs X is passed over
// wherever it comes from, x-terminal-emulator included; a Qt terminal runs
// there only when Qt is told to use Wayland.
TEST(SessionChoice, OnlyAWaylandDisplayPassesOverXTerminals) {
    // With XDG_CONFIG_HOME moved, the rows that use this must put helpers.rc under cfg/ and not
    // under home/.config.
    const std::vector<std::pair<std::string, std::string>> xfce = {{"XDG_CURRENT_DESKTOP", "XFCE"},
                                                                   {"XDG_CONFIG_HOME", "@ROOT/cfg"}};
    // Each row pairs the terminal under test with one that can take its place, so being passed
    // over shows as the other's name. For Qt, "xcb;wayland-egl" is enough because one item of the
    // list names wayland. "xcb" alone sends the choice on to foot even though the session type is
    // wayland. A session type of wayland is enough for konsole under KDE, but not for qterminal
    // when either desktop variable names GNOME.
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
        // True leaves wayland-0 as the display. The row with DISPLAY set to ":1" still ends up
        // with both, because its environment is applied after the switch.
        ExpectChoice(c, true);
    }
}

// xdg-terminal-exec is told the title and the directory only when its file
// names both options: older versions run every argument as a command.
TEST(SessionChoice, XdgTerminalExecGetsOptionsOnlyWhereItTakesThem) {
    struct Case {
        const char *name;
        // These lines do nothing when they run. They are there so that the text of the options
        // stands in the program's file, where it is looked for.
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
            // Installed in the root and not in bin/, so that it is not on PATH and cannot be
            // chosen as a terminal itself.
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
                // Checked for the plain stub alone. The script replaces itself with the recorder,
                // so there argv[0] is the recorder's path and says nothing about how the script
                // was started.
                EXPECT_EQ(rec->argv[0], program);
            }
        }
        // Holds with and without options. An old version is told no directory, so the inherited
        // working directory is its one source for it.
        EXPECT_EQ(rec->cwd, box.target());
    }
}

// A program planted in the dropped folder under a terminal's name never runs,
// whatever PATH says about the current directory.
TEST(SessionSafety, PlantedProgramInTheTargetNeverRuns) {
    // Keep the default target name here, as the planted files below are written to "target dir/"
    // by that literal name.
    Sandbox box;
    box.Install("xterm");
    // Leaves a marker in the sandbox root when it runs, so a planted program is noticed even if a
    // proper terminal is started as well.
    std::string planted = "#!/bin/sh\ntouch \"" + box.root() + "/planted-ran\"\n";
    for (const char *name : {"xterm", "x-terminal-emulator", "gnome-terminal", "tmux", "mystery"})
        box.Write(std::string("target dir/") + name, planted, 0755);
    box.Write("target dir/sub/xterm", planted, 0755);
    // The forms of PATH that make a lookup reach the current directory: a dot, an empty entry at
    // the front, an empty entry at the end, and a relative directory. Start moves into the target
    // first, so each of them would lead to a planted file if it were honoured.
    for (const std::string &path :
         {std::string(".:") + box.bin(), ":" + box.bin(), box.bin() + ":", "sub:" + box.bin() + ":."}) {
        // Combined with the four paths this makes sixteen runs, all expected to end at bin/xterm.
        // The name mystery exists in the target and not in bin/, so it has to count as missing.
        // The two values with a slash are relative paths to files that do exist there.
        for (const char *terminal : {"", "./mystery", "mystery", "sub/xterm"}) {
            SCOPED_TRACE(path + " TERMINAL=" + terminal);
            ::setenv("PATH", path.c_str(), 1);
            ::setenv("TERMINAL", terminal, 1);
            // All runs share one sandbox, and without this WaitRecord would return at once with
            // the previous run's record. On the first run there is nothing to remove, which is not
            // an error.
            fs::remove(box.record());
            ASSERT_EQ(box.Start(), NO_ERROR);
            auto rec = box.WaitRecord();
            ASSERT_TRUE(rec);
            EXPECT_EQ(rec->argv[0], box.bin() + "/xterm");
            EXPECT_FALSE(fs::exists(box.root() + "/planted-ran"));
        }
    }
}

// ResolveProgram gives an absolute path, or an empty string when there is no acceptable program.
// Both outcomes are checked from inside a directory that holds an executable of the wanted name.
TEST(SessionSafety, ResolveProgramSkipsEmptyAndRelativeEntries) {
    Sandbox box;
    std::string real = box.Install("xterm");
    box.Install("xterm", box.target());
    // Makes the relative entries meaningful. The path set next splits into two empty entries, ".",
    // "./" and bin/, and the first four all lead to the xterm just installed in the target.
    // Getting the one in bin/ proves that they were skipped.
    ASSERT_EQ(::chdir(box.target().c_str()), 0);
    ::setenv("PATH", ("::.:./:" + box.bin()).c_str(), 1);
    EXPECT_EQ(pm::ResolveProgram("xterm"), real);
    // The file exists and can be executed, so the empty result comes from the relative path
    // itself. The absolute path on the next line is returned unchanged.
    EXPECT_EQ(pm::ResolveProgram("./xterm"), "");
    EXPECT_EQ(pm::ResolveProgram(real), real);
    EXPECT_EQ(pm::ResolveProgram(""), "");
    ::setenv("PATH", ".", 1);
    EXPECT_EQ(pm::ResolveProgram("xterm"), "");
    box.Write("bin/not-executable", "x", 0644);
    ::setenv("PATH", box.bin().c_str(), 1);
    EXPECT_EQ(pm::ResolveProgram("not-executable"), "");
    // A directory normally has its execute bits set, so a test of permissions alone would accept
    // it. The lookup also has to require a file.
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
        // Overrides what the sandbox sets. The X rows need the way to unset a variable, because
        // Sandbox puts a value in DISPLAY.
        std::vector<std::pair<std::string, std::string>> env;  // "" as a value: unset
        // Each note must appear in the error text, but their order is not checked. A terminal
        // found through x-terminal-emulator is reported under the path it resolves to, as with
        // bin/xterm in the second row.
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
        // Has to exist before Start, as it redirects descriptor 2 itself. Stop then restores
        // standard error before the checks run, and the call from the destructor finds nothing
        // left to do.
        StderrCapture err;
        APIRET rc = box.Start();
        std::string text = err.Stop();
        EXPECT_EQ(rc, static_cast<APIRET>(ERROR_SMG_START_FAILED));
        // One newline means one line in total, so the reasons for several terminals must share it:
        // in the second row, both stterm and xterm.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        for (const auto &note : c.notes) {
            EXPECT_NE(text.find(Replace(note, "@BIN", box.bin())), std::string::npos) << text;
        }
        // The wait is expected to run out, so every row costs these 300 milliseconds, and the
        // default of ten seconds would be far too long. Some wait is needed, because a terminal
        // started by mistake would write its record a little after Start returns.
        EXPECT_FALSE(pmtest::WaitForFile(box.record(), std::chrono::milliseconds(300))) << "a terminal was started";
    }
}

}  // namespace
