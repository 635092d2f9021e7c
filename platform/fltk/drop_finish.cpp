// The end of a drop as the drag source sees it. FLTK 1.3 ends every drop
// with an XdndFinished that says "not accepted", also when it took the data
// and Pathmoor launched from it, so a source may show a failed copy. Pathmoor
// sends the true answer itself: accepted, with the action the window
// offered (copy), when the dropped data reached the client window as a
// drop; not accepted otherwise.
//
// FLTK keeps the source's window to itself and sends its answer to the
// window named in the XdndDrop message, so a system handler, which sees
// each X event before FLTK does, names the target window there instead.
// FLTK's false answer then comes back to Pathmoor's own window, where the
// handler drops it.
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>

#include "fltk/display_fltk.h"

namespace pm::fltk {
namespace {

struct Drop {
    bool open = false;
    unsigned long serial = 0;  // tells a drop from the one before it
    Window source = 0;   // the drag source's window
    Window target = 0;   // Pathmoor's window the object was dropped on
    Time time = 0;       // the drop's time, which the data's arrival repeats
                         // (a late answer for an earlier drop has another;
                         // some sources leave it CurrentTime)
    bool released = false;  // the client accepted the release: FLTK asks for the data
    bool taken = false;     // the data reached the client as a drop
    bool arrived = false;   // the data's arrival has been handled by FLTK
};
Drop drop;
unsigned long drops = 0;

Atom xdnd_drop, xdnd_finished, xdnd_selection, xdnd_copy;

void Finish() {
    if (!drop.open) return;
    Drop d = drop;
    drop = Drop{};
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = fl_display;
    e.xclient.window = d.source;
    e.xclient.message_type = xdnd_finished;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(d.target);
    e.xclient.data.l[1] = d.taken ? 1 : 0;
    e.xclient.data.l[2] = d.taken ? static_cast<long>(xdnd_copy) : None;
    XSendEvent(fl_display, d.source, False, NoEventMask, &e);
    XFlush(fl_display);
}

// Run once FLTK has handled the event that scheduled them, for the drop
// they were scheduled for: after the drop message (a refused release ends
// the drop there) and after the data's arrival (FLTK has pasted it, or
// found nothing to paste).
void *SerialArg(unsigned long serial) { return reinterpret_cast<void *>(static_cast<uintptr_t>(serial)); }
bool Current(void *serial) { return drop.open && SerialArg(drop.serial) == serial; }
void AfterDrop(void *serial) {
    if (Current(serial) && !drop.released) Finish();
}
void AfterData(void *serial) {
    if (Current(serial)) Finish();
}

int Watch(void *event, void *) {
    auto *xe = static_cast<XEvent *>(event);
    if (xe->type == ClientMessage && xe->xclient.format == 32 && fl_find(xe->xclient.window) != nullptr) {
        if (xe->xclient.message_type == xdnd_drop) {
            // FLTK handles each event whole before the next, so a drop
            // still open here was refused, or has its data, or waits for
            // data: the first two are settled and answered now. One whose
            // data never came is given up unanswered: its source may be
            // gone, and the server may have given its window's number to
            // the new source.
            if (drop.open && (!drop.released || drop.arrived)) Finish();
            drop = Drop{};
            drop.open = true;
            drop.serial = ++drops;
            drop.source = static_cast<Window>(xe->xclient.data.l[0]);
            drop.target = xe->xclient.window;
            drop.time = static_cast<Time>(xe->xclient.data.l[2]);
            xe->xclient.data.l[0] = static_cast<long>(xe->xclient.window);
            Fl::add_timeout(0.0, AfterDrop, SerialArg(drop.serial));
            return 0;
        }
        // FLTK's own answer, sent to the window named above.
        if (xe->xclient.message_type == xdnd_finished &&
            static_cast<Window>(xe->xclient.data.l[0]) == xe->xclient.window)
            return 1;
    }
    if (xe->type == SelectionNotify && xe->xselection.selection == xdnd_selection && drop.open &&
        xe->xselection.requestor == drop.target &&
        (xe->xselection.time == drop.time || xe->xselection.time == CurrentTime)) {
        drop.arrived = true;
        Fl::add_timeout(0.0, AfterData, SerialArg(drop.serial));
    }
    return 0;
}

}  // namespace

void WatchDropFinish() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    xdnd_drop = XInternAtom(fl_display, "XdndDrop", False);
    xdnd_finished = XInternAtom(fl_display, "XdndFinished", False);
    xdnd_selection = XInternAtom(fl_display, "XdndSelection", False);
    xdnd_copy = XInternAtom(fl_display, "XdndActionCopy", False);
    Fl::add_system_handler(Watch, nullptr);
}

void NoteDropReleased() {
    if (drop.open) drop.released = true;
}

void NoteDropTaken() {
    if (drop.open) drop.taken = true;
}

}  // namespace pm::fltk
