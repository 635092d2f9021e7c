// A minimal FLTK drop target for checking the test drag source: it shows a
// window with the title given (and, when asked, at a given place and size),
// accepts every drag, and writes the text of the first drop to standard
// output, each byte outside printable ASCII as \xHH, then exits.
//
//   fltk_drop_probe TITLE [X Y W H]
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstdlib>

namespace {

// FLTK delivers the drop to the widget below the pointer, so the target is a
// box that fills the window rather than the window itself.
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
            const char *text = Fl::event_text();
            for (int k = 0; k < Fl::event_length(); ++k) {
                unsigned char c = static_cast<unsigned char>(text[k]);
                if (c >= 0x20 && c < 0x7F && c != '\\')
                    std::putchar(c);
                else
                    std::printf("\\x%02x", c);
            }
            std::printf("\n");
            std::fflush(stdout);
            // FLTK answers the source once this returns; leave it time to.
            Fl::add_timeout(0.3, [](void *w) { static_cast<Fl_Window *>(w)->hide(); }, window());
            return 1;
        }
        default:
            return Fl_Box::handle(event);
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    int x = 0, y = 0, w = 200, h = 100;
    if (argc > 5) {
        x = std::atoi(argv[2]);
        y = std::atoi(argv[3]);
        w = std::atoi(argv[4]);
        h = std::atoi(argv[5]);
    }
    Fl_Window window(x, y, w, h, argc > 1 ? argv[1] : "fltk drop probe");
    DropBox box(w, h);
    window.end();
    window.show();
    return Fl::run();
}
