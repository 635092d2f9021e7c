// Message boxes on the FLTK display: the text, one OK button, the icon the
// style asks for, a movable window titled with the caption. The window
// carries its text and icon kind as properties so that the box can be found
// and read on the X server.
//
// A box belongs to the desktop, not to the drop window: it is nobody's
// transient, so the taskbars list it, and a box that answers a drop comes
// up in front with the focus, as the user's own doing (the drop's time is
// its user time, and the window manager is asked to activate it).
#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fltk/display_fltk.h"

// FLTK's switch for a window it is about to make: when set, a non-modal or
// modal window is made transient for no other window.
extern int fl_disable_transient_for;

namespace pm::fltk {
namespace {

constexpr int kMargin = 16;
constexpr int kIconSize = 36;
constexpr int kTextWrap = 360;
constexpr int kButtonW = 90;
constexpr int kButtonH = 28;
constexpr Fl_Font kBoxFont = FL_HELVETICA;
constexpr int kBoxFontSize = 14;

enum class IconKind { kNone, kError, kWarning, kInformation, kQuestion };

IconKind IconOf(ULONG style) {
    switch (style & 0x00F0) {
    case MB_ICONHAND: return IconKind::kError;
    case MB_ICONEXCLAMATION: return IconKind::kWarning;
    case MB_ICONASTERISK: return IconKind::kInformation;
    case MB_ICONQUESTION: return IconKind::kQuestion;
    default: return IconKind::kNone;
    }
}

const char *IconName(IconKind kind) {
    switch (kind) {
    case IconKind::kError: return "error";
    case IconKind::kWarning: return "warning";
    case IconKind::kInformation: return "information";
    case IconKind::kQuestion: return "question";
    case IconKind::kNone: break;
    }
    return "none";
}

// The text's lines as the box shows them, none wider than width: each line
// of the text is wrapped at its spaces, and a word wider than that (a deep
// path) is broken where it reaches the edge, so no part of it is cut off.
// The current font measures.
std::vector<std::string> WrapText(const std::string &text, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string line;
        double lineW = 0;
        const double spaceW = fl_width(" ", 1);
        size_t pos = 0;
        while (pos <= paragraph.size()) {
            size_t space = paragraph.find(' ', pos);
            if (space == std::string::npos) space = paragraph.size();
            std::string word = paragraph.substr(pos, space - pos);
            double wordW = fl_width(word.data(), static_cast<int>(word.size()));
            if (!line.empty() && lineW + spaceW + wordW <= width) {
                line += ' ';
                line += word;
                lineW += spaceW + wordW;
            } else {
                if (!line.empty()) lines.push_back(line);
                line.clear();
                lineW = 0;
                // Broken at character boundaries, one UTF-8 sequence at a time.
                for (size_t i = 0; i < word.size();) {
                    size_t n = 1;
                    while (i + n < word.size() && (static_cast<unsigned char>(word[i + n]) & 0xC0) == 0x80) ++n;
                    double chW = fl_width(word.data() + i, static_cast<int>(n));
                    if (!line.empty() && lineW + chW > width) {
                        lines.push_back(line);
                        line.clear();
                        lineW = 0;
                    }
                    line.append(word, i, n);
                    lineW += chW;
                    i += n;
                }
            }
            pos = space + 1;
        }
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The box's text, drawn line by line as WrapText made them, without FLTK's
// label symbols so that an '@' or '&' in a path shows as itself.
class BoxText final : public Fl_Widget {
public:
    BoxText(int x, int y, int w, int h, std::vector<std::string> lines)
        : Fl_Widget(x, y, w, h), lines_(std::move(lines)) {}
    void draw() override {
        fl_font(kBoxFont, kBoxFontSize);
        fl_color(FL_FOREGROUND_COLOR);
        int lineH = fl_height();
        for (size_t i = 0; i < lines_.size(); ++i) {
            fl_draw(lines_[i].data(), static_cast<int>(lines_[i].size()), x(),
                    y() + static_cast<int>(i) * lineH + lineH - fl_descent());
        }
    }

private:
    std::vector<std::string> lines_;
};

class BoxIcon final : public Fl_Widget {
public:
    BoxIcon(int x, int y, IconKind kind) : Fl_Widget(x, y, kIconSize, kIconSize), kind_(kind) {}
    void draw() override {
        Fl_Color ground = kind_ == IconKind::kError ? fl_rgb_color(204, 0, 0)
                          : kind_ == IconKind::kWarning ? fl_rgb_color(230, 180, 0)
                                                        : fl_rgb_color(40, 90, 200);
        fl_color(ground);
        fl_pie(x(), y(), w(), h(), 0, 360);
        fl_color(FL_WHITE);
        if (kind_ == IconKind::kError) {
            fl_line_style(FL_SOLID | FL_CAP_ROUND, 4);
            int d = w() / 4;
            fl_line(x() + d, y() + d, x() + w() - d, y() + h() - d);
            fl_line(x() + w() - d, y() + d, x() + d, y() + h() - d);
            fl_line_style(0);
        } else {
            const char *mark = kind_ == IconKind::kWarning ? "!" : kind_ == IconKind::kQuestion ? "?" : "i";
            fl_font(FL_HELVETICA_BOLD, 24);
            fl_draw(mark, x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
        }
    }

private:
    IconKind kind_;
};

struct BoxDone {
    void (*done)(ULONG, void *);
    void *data;
    bool fired = false;
};

// The box's window. Dismissing it in any way (the button, Return, Escape,
// the window manager's close) ends it with MBID_OK, the box's one answer.
class BoxWindow final : public Fl_Window {
public:
    BoxWindow(int w, int h, BoxDone done, unsigned long userTime)
        : Fl_Window(w, h), done_(done), userTime_(userTime) {}
    void Dismiss() {
        if (done_.fired) return;
        done_.fired = true;
        hide();
        Fl::delete_widget(this);
        done_.done(MBID_OK, done_.data);
    }
    int handle(int event) override {
        // FLTK says FL_SHOW when it maps the window and again when the
        // server reports it mapped, which is when the window manager has
        // taken it on and can be asked to activate it.
        if (event == FL_SHOW && !activated_ && userTime_ != 0 && fl_xevent != nullptr &&
            fl_xevent->type == MapNotify && shown() && fl_xevent->xmap.window == fl_xid(this)) {
            activated_ = true;
            Activate();
        }
        return Fl_Window::handle(event);
    }

private:
    // _NET_ACTIVE_WINDOW from an application (source 1), with the time of
    // the drop the box answers: managers that keep the focus from windows
    // nobody asked for honour it, as the user did ask.
    void Activate() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = fl_xid(this);
        e.xclient.message_type = XInternAtom(fl_display, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;
        e.xclient.data.l[1] = static_cast<long>(userTime_);
        e.xclient.data.l[2] = 0;
        XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &e);
        XFlush(fl_display);
    }

    BoxDone done_;
    unsigned long userTime_;
    bool activated_ = false;
};

// The X server time of the last drop taken (NoteDropTime); 0 before any.
unsigned long last_drop_time = 0;

void DismissCb(Fl_Widget *w, void *) {
    Fl_Window *win = w->as_window() ? w->as_window() : w->window();
    if (win != nullptr) static_cast<BoxWindow *>(win)->Dismiss();
}

void SetStringProperty(Window xid, const char *name, const std::string &value) {
    Atom prop = XInternAtom(fl_display, name, False);
    Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
    XChangeProperty(fl_display, xid, prop, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(value.data()), static_cast<int>(value.size()));
}

void BuildAndShow(const std::string &text, const std::string &title, ULONG style, bool modal, BoxDone done,
                  unsigned long userTime) {
    IconKind icon = IconOf(style);
    fl_font(kBoxFont, kBoxFontSize);
    int screenW = DisplayWidth(fl_display, fl_screen), screenH = DisplayHeight(fl_display, fl_screen);
    // The text wraps at kTextWrap; a text too tall for the screen so (a
    // deep path) wraps as wide as the screen allows, and what still does
    // not fit is left out in the middle, where "…" stands for it: the
    // first line and the reason at the end of the last stay in view.
    int lineH = fl_height();
    int widest = std::max(120, screenW - 4 * kMargin - kIconSize - kMargin);
    int tallest = std::max(lineH, screenH - 8 * kMargin - kButtonH);
    size_t maxLines = static_cast<size_t>(std::max(3, tallest / lineH));
    std::vector<std::string> lines = WrapText(text, std::min(kTextWrap, widest));
    if (lines.size() > maxLines) lines = WrapText(text, widest);
    if (lines.size() > maxLines) {
        size_t head = (maxLines - 1) / 2, tail = maxLines - 1 - head;
        std::vector<std::string> kept(lines.begin(), lines.begin() + static_cast<long>(head));
        kept.push_back("\u2026");
        kept.insert(kept.end(), lines.end() - static_cast<long>(tail), lines.end());
        lines = std::move(kept);
    }
    int tw = 0;
    for (const std::string &line : lines) {
        tw = std::max(tw, static_cast<int>(fl_width(line.data(), static_cast<int>(line.size())) + 0.999));
    }
    tw = std::clamp(tw, 120, widest);
    int th = std::max(kBoxFontSize + 4, static_cast<int>(lines.size()) * lineH);
    int textX = kMargin + (icon == IconKind::kNone ? 0 : kIconSize + kMargin);
    int bodyH = std::max(th, icon == IconKind::kNone ? 0 : kIconSize);
    int w = std::max(textX + tw + kMargin, kButtonW + 2 * kMargin);
    int h = kMargin + bodyH + kMargin + kButtonH + kMargin;

    auto *win = new BoxWindow(w, h, done, userTime);
    win->copy_label(title.c_str());
    win->xclass(kBoxXClass);
    if (icon != IconKind::kNone) new BoxIcon(kMargin, kMargin, icon);
    new BoxText(textX, kMargin + (bodyH - th) / 2, tw, th, std::move(lines));
    auto *ok = new Fl_Return_Button((w - kButtonW) / 2, h - kMargin - kButtonH, kButtonW, kButtonH, "OK");
    ok->callback(DismissCb);
    win->end();
    win->callback(DismissCb);
    if (modal)
        win->set_modal();
    else
        win->set_non_modal();
    win->position((screenW - w) / 2, (screenH - h) / 2);
    // Interned first: a round trip between the map and the user time would
    // let the window manager see the window without it.
    Atom userTimeAtom = XInternAtom(fl_display, "_NET_WM_USER_TIME", False);
    XInternAtom(fl_display, "_NET_ACTIVE_WINDOW", False);
    // The box stays on top of the drop window through its focus, not as its
    // transient: taskbars leave a transient dialog out.
    fl_disable_transient_for = 1;
    win->show();
    fl_disable_transient_for = 0;
    Window xid = fl_xid(win);
    // Xlib still holds the map request: the user time goes out with it, so
    // the window manager reads it when it takes the window on.
    if (userTime != 0) {
        long time = static_cast<long>(userTime);
        XChangeProperty(fl_display, xid, userTimeAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&time), 1);
    }
    SetStringProperty(xid, kBoxTextProperty, text);
    SetStringProperty(xid, kBoxIconProperty, IconName(icon));
    XFlush(fl_display);
}

struct LocalWait {
    bool done = false;
    ULONG result = MBID_ERROR;
};

void LocalDone(ULONG result, void *data) {
    auto *wait = static_cast<LocalWait *>(data);
    wait->result = result;
    wait->done = true;
}

}  // namespace

ULONG RunBoxHere(const std::string &text, const std::string &title, ULONG style) {
    LocalWait wait;
    BuildAndShow(text, title, style, true, BoxDone{LocalDone, &wait}, 0);
    // A box is modal on its thread: the call returns once it is dismissed.
    // When the display is lost nobody can dismiss the box: it is given up
    // (Fl::wait() fails, or Xlib has marked the connection dead).
    while (!wait.done && !DisplayLost()) {
        if (Fl::wait() < 0) break;
    }
    return wait.result;
}

void ShowBoxAsync(const std::string &text, const std::string &title, ULONG style,
                  void (*done)(ULONG result, void *data), void *data) {
    // Not modal: the main window goes on painting and taking drops while a
    // box from the worker is up.
    BuildAndShow(text, title, style, false, BoxDone{done, data}, last_drop_time);
}

void NoteDropTime(unsigned long xtime) {
    if (xtime != 0) last_drop_time = xtime;
}

}  // namespace pm::fltk
