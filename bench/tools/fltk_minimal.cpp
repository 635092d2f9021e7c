// The yardstick for Pathmoor's window: the least FLTK program that opens a
// window of the same size and place and paints the same three lines on the
// same pink ground. It ends when the window is closed.
//
// With --direct-open it opens the display the way Pathmoor does
// (XOpenDisplay, then fl_open_display with it), skipping FLTK's locale and
// input-method set-up, for a like-for-like start-up.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstring>

namespace {

class Lines final : public Fl_Widget {
public:
    Lines(int w, int h) : Fl_Widget(0, 0, w, h) {}
    void draw() override {
        fl_color(fl_rgb_color(255, 0, 255));
        fl_rectf(x(), y(), w(), h());
        fl_font(FL_HELVETICA, 12);
        fl_color(FL_BLACK);
        const char *lines[] = {"Drop a file or folder here to", "open a command window with",
                               "matching current directory."};
        for (int i = 0; i < 3; ++i) fl_draw(lines[i], x(), y() + 15 * i + fl_height() - fl_descent());
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--direct-open") == 0) {
        Display *d = XOpenDisplay(nullptr);
        if (d == nullptr) return 1;
        fl_open_display(d);
    } else {
        fl_open_display();
    }
    int screenH = DisplayHeight(fl_display, fl_screen);
    Fl_Double_Window win(10, screenH - 10 - 77, 208, 77, "Pathmoor");
    Lines lines(208, 77);
    win.end();
    win.resizable(&lines);
    win.show();
    return Fl::run();
}
