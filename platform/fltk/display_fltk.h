// The display host on X11 through FLTK: frame windows, painting, message
// boxes and the alarm, and the event pump of the thread that owns a frame.
//
// Threads. The thread that creates the first frame becomes the display
// thread: it alone touches FLTK and Xlib from then on, and its message queue
// waits in Fl::wait(). Another thread that wants a message box or an alarm
// hands the work to the display thread with Fl::awake() and, for a box,
// waits until the user has dismissed it. Before any frame exists (the
// argument route) the calling thread opens the display itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"

namespace pm {

// Figures this host gives for the frame's parts, kept in one place. The
// window manager draws the title bar and the borders outside the X window,
// where Pathmoor cannot measure them before the window is mapped, so these
// are the fixed figures of a classic dialog frame; with them the placement
// formula gives a client area that holds the three lines of text with room
// to spare.
constexpr LONG kSysCxDlgFrame = 4;
constexpr LONG kSysCyDlgFrame = 4;
constexpr LONG kSysCyTitleBar = 18;
constexpr LONG kSysCyMenu = 18;

// Names by which tests and scripts find Pathmoor's windows on the X server.
constexpr const char *kFrameXClass = "Pathmoor";
constexpr const char *kBoxXClass = "PathmoorBox";
// Properties of a message box's window: its text (UTF8_STRING) and the icon
// it shows ("error", "warning", "information", "question" or "none").
constexpr const char *kBoxTextProperty = "_PATHMOOR_BOX_TEXT";
constexpr const char *kBoxIconProperty = "_PATHMOOR_BOX_ICON";

class FltkDisplay final : public DisplayService {
public:
    BOOL Alarm(ULONG style) override;
    ULONG MessageBox(PCSZ text, PCSZ title, ULONG id, ULONG style) override;
    BOOL CreateFrame(const FrameSpec &spec) override;
    void DestroyFrame(HWND hwndFrame) override;
    BOOL SetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) override;
    LONG QuerySysValue(LONG iSysValue) override;
    BOOL QueryWindowRect(HWND hwnd, RECTL *rect) override;
    HPS BeginPaint(HWND hwnd) override;
    BOOL EndPaint(HPS hps) override;
    BOOL FillRect(HPS hps, const RECTL &rect, LONG color) override;
    LONG DrawText(HPS hps, LONG cch, PCSZ text, RECTL *rect, LONG fore, LONG back, ULONG flags) override;
    EventPump *FramePump() override;
};

FltkDisplay &TheFltkDisplay();

// Internals shared by the display's source files; display thread only.
namespace fltk {

// Opens the X display on the calling thread unless it is open. False when
// no display can be reached.
bool OpenDisplay();
// Why the display cannot be opened for want of file descriptors ("too few
// file descriptors: ..."), or "" when enough are free. Asked once per run.
const std::string &Starved();
// Whether the connection to the X server has broken; nothing more is then
// asked of the display.
bool DisplayLost();

// Shows a message box and runs the display's events until it is
// dismissed. Display thread, or the only thread when no display thread
// exists.
ULONG RunBoxHere(const std::string &text, const std::string &title, ULONG style);

// Shows a message box without waiting; done(result, data) runs on the
// display thread when the user dismisses it.
void ShowBoxAsync(const std::string &text, const std::string &title, ULONG style,
                  void (*done)(ULONG result, void *data), void *data);

// The drop protocol (drop_protocol.cpp): WatchDropProtocol, once the
// display is open; it hands a drop's release and data to the client area
// as FLTK's FL_DND_RELEASE and FL_PASTE. The client area notes that the
// data reached it as a drop and reads it through DroppedTextAsUtf8 (as
// UTF-8, whatever the type it came as).
void WatchDropProtocol();
void NoteDropTaken();
std::string DroppedTextAsUtf8(std::string_view data);

}  // namespace fltk
}  // namespace pm
