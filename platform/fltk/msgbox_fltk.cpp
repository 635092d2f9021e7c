// Message boxes on the FLTK display: the text, one OK button, the icon the
// style asks for, a movable window titled with the caption. The window
// carries its text and icon kind as properties so that the box can be found
// and read on the X server.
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

#include "fltk/display_fltk.h"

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

// The box's text, drawn without FLTK's label symbols so that an '@' or '&'
// in a path shows as itself.
class BoxText final : public Fl_Widget {
public:
    BoxText(int x, int y, int w, int h, std::string text) : Fl_Widget(x, y, w, h), text_(std::move(text)) {}
    void draw() override {
        fl_font(kBoxFont, kBoxFontSize);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_INSIDE,
                nullptr, 0);
    }

private:
    std::string text_;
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
    BoxWindow(int w, int h, BoxDone done) : Fl_Window(w, h), done_(done) {}
    void Dismiss() {
        if (done_.fired) return;
        done_.fired = true;
        hide();
        Fl::delete_widget(this);
        done_.done(MBID_OK, done_.data);
    }

private:
    BoxDone done_;
};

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

void BuildAndShow(const std::string &text, const std::string &title, ULONG style, bool modal, BoxDone done) {
    IconKind icon = IconOf(style);
    fl_font(kBoxFont, kBoxFontSize);
    int tw = kTextWrap, th = 0;
    fl_measure(text.c_str(), tw, th, 0);
    // A word too long to wrap (a deep path) must not make the box wider
    // than the screen; what does not fit is cut off.
    int screenW = DisplayWidth(fl_display, fl_screen), screenH = DisplayHeight(fl_display, fl_screen);
    tw = std::clamp(tw, 120, std::max(120, screenW - 4 * kMargin - kIconSize));
    th = std::clamp(th, kBoxFontSize + 4, std::max(kBoxFontSize + 4, screenH - 6 * kMargin - kButtonH));
    int textX = kMargin + (icon == IconKind::kNone ? 0 : kIconSize + kMargin);
    int bodyH = std::max(th, icon == IconKind::kNone ? 0 : kIconSize);
    int w = std::max(textX + tw + kMargin, kButtonW + 2 * kMargin);
    int h = kMargin + bodyH + kMargin + kButtonH + kMargin;

    auto *win = new BoxWindow(w, h, done);
    win->copy_label(title.c_str());
    win->xclass(kBoxXClass);
    if (icon != IconKind::kNone) new BoxIcon(kMargin, kMargin, icon);
    new BoxText(textX, kMargin + (bodyH - th) / 2, tw, th, text);
    auto *ok = new Fl_Return_Button((w - kButtonW) / 2, h - kMargin - kButtonH, kButtonW, kButtonH, "OK");
    ok->callback(DismissCb);
    win->end();
    win->callback(DismissCb);
    if (modal)
        win->set_modal();
    else
        win->set_non_modal();
    win->position((screenW - w) / 2, (screenH - h) / 2);
    win->show();
    Window xid = fl_xid(win);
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
    BuildAndShow(text, title, style, true, BoxDone{LocalDone, &wait});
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
    BuildAndShow(text, title, style, false, BoxDone{done, data});
}

}  // namespace pm::fltk
