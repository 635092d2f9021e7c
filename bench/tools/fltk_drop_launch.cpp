// The yardstick for a drop's launch: the least FLTK program that takes a
// drop and starts a terminal for it. Its window (the size of Pathmoor's)
// accepts every drag; on the drop it changes to the dropped path's folder
// (the text up to its last '/', taken as a file:// URI or a path, its
// escapes decoded; no checks, since the benchmark drops a sound URI) and
// starts the terminal named by its one argument with
// posix_spawn in a new session, on the display thread, without waiting for
// it.
//
//   fltk_drop_launch TERMINAL
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include <spawn.h>
#include <signal.h>
#include <string>
#include <unistd.h>

extern char **environ;

namespace {

const char *terminal;

std::string Unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

class DropBox : public Fl_Box {
public:
    DropBox(int w, int h) : Fl_Box(0, 0, w, h) {}
    int handle(int event) override {
        switch (event) {
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_RELEASE:
            return 1;
        case FL_PASTE: {
            std::string text(Fl::event_text(), Fl::event_length());
            text = text.substr(0, text.find_first_of("\r\n"));
            if (text.compare(0, 7, "file://") == 0) text.erase(0, 7);
            std::string dir = Unescape(text.substr(0, text.rfind('/') + 1));
            if (!dir.empty() && chdir(dir.c_str()) == 0) {
                // In a session of its own, as Pathmoor starts a terminal.
                posix_spawnattr_t attr;
                posix_spawnattr_init(&attr);
                posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
                char *argv[] = {const_cast<char *>(terminal), nullptr};
                pid_t pid;
                posix_spawn(&pid, terminal, nullptr, &attr, argv, environ);
                posix_spawnattr_destroy(&attr);
            }
            return 1;
        }
        default:
            return Fl_Box::handle(event);
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    terminal = argv[1];
    signal(SIGCHLD, SIG_IGN);  // no zombies, without a thread to wait
    Fl_Window window(0, 0, 208, 77, "fltk drop launch");
    DropBox box(208, 77);
    window.end();
    window.show();
    return Fl::run();
}
