// The drop window's side of the X drag-and-drop protocol. FLTK 1.3 speaks
// it, and this file corrects it in three places, from a system handler that
// sees each X event before FLTK does:
//
// - The offered types. When XdndEnter's bit 0 is set, the types are in the
//   source's XdndTypeList, however many there are; FLTK reads that list only
//   when it holds more than three, else it takes the three inline slots,
//   which a source may leave empty (XWayland bridges do), and then asks for
//   the data with no type at all. Pathmoor reads the list (or the slots)
//   itself.
// - The type asked for. FLTK prefers plain text to a URI list. Pathmoor
//   chooses from drop_types.h, then rewrites the XdndEnter so that its one
//   inline slot holds the chosen type: FLTK asks for exactly that. Every
//   drag may be dropped: one that offers nothing readable is asked for its
//   first type (the reader of dropped text then finds no object in it). A
//   drop with no type to ask for (none offered, or no XdndEnter first) is
//   answered "not accepted" at once and handed to FLTK as a leave, so FLTK
//   asks for nothing; FLTK itself would ask with no type, or with the type
//   of an earlier drag, and get no answer or another drag's data.
// - The end. FLTK ends every drop with an XdndFinished that says "not
//   accepted", also when Pathmoor launched from it, so a source may show a
//   failed copy. Pathmoor sends the true answer itself: accepted, with the
//   action the window offered (copy), when the data reached the client
//   window as a drop; not accepted otherwise. FLTK keeps the source's window
//   to itself and sends its answer to the window named in the XdndDrop
//   message, so the handler names the target window there instead; FLTK's
//   false answer then comes back to Pathmoor's own window and is dropped.
//
// The data FLTK hands to the client is turned into UTF-8 as its type says
// (DroppedTextAsUtf8).
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "fltk/display_fltk.h"
#include "fltk/drop_types.h"

namespace pm::fltk {
namespace {

// The drag in progress over a Pathmoor window, as its XdndEnter told it.
struct Drag {
    Window source = 0;  // 0: no XdndEnter seen (or the drag has left)
    Atom type = None;   // the type to ask for; None when none was offered
    DropText text = DropText::kUtf8;
};
Drag drag;

struct Drop {
    bool open = false;
    unsigned long serial = 0;  // tells a drop from the one before it
    Window source = 0;   // the drag source's window
    Window target = 0;   // Pathmoor's window the object was dropped on
    Time time = 0;       // the drop's time, which the data's arrival repeats
                         // (a late answer for an earlier drop has another;
                         // some sources leave it CurrentTime)
    DropText text = DropText::kUtf8;  // how the data asked for is written
    bool released = false;  // the client accepted the release: FLTK asks for the data
    bool taken = false;     // the data reached the client as a drop
    bool arrived = false;   // the data's arrival has been handled by FLTK
};
Drop drop;
unsigned long drops = 0;

Atom xdnd_enter, xdnd_leave, xdnd_drop, xdnd_finished, xdnd_selection,
    xdnd_type_list, xdnd_copy;
// The readable types' atoms, in the order of kDropTypes.
Atom readable[std::size(kDropTypes)];

// A source offering more types than this is read for its first ones only.
constexpr long kMaxTypes = 1024;

void SendClient(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = fl_display;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(fl_display, to, False, NoEventMask, &e);
    XFlush(fl_display);
}

// The types a source offers: its XdndTypeList when XdndEnter says so and
// the list can be read, else the inline slots.
std::vector<Atom> OfferedTypes(const XClientMessageEvent &enter) {
    std::vector<Atom> types;
    auto source = static_cast<Window>(enter.data.l[0]);
    if (enter.data.l[1] & 1) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(fl_display, source, xdnd_type_list, 0, kMaxTypes, False, XA_ATOM, &actual, &format,
                               &count, &remaining, &data) == Success &&
            actual == XA_ATOM && format == 32 && data != nullptr) {
            // Xlib hands 32-bit items over as longs.
            const auto *atoms = reinterpret_cast<const unsigned long *>(data);
            types.assign(atoms, atoms + count);
        }
        if (data != nullptr) XFree(data);
        if (!types.empty()) return types;
    }
    for (int i = 2; i <= 4; ++i)
        if (enter.data.l[i] != None) types.push_back(static_cast<Atom>(enter.data.l[i]));
    return types;
}

void OnEnter(XClientMessageEvent &enter) {
    std::vector<Atom> offered = OfferedTypes(enter);
    // Only the readable types' atoms are known by name; the others need no
    // name (and no round trip to the server for one).
    std::vector<std::string_view> names;
    names.reserve(offered.size());
    for (Atom a : offered) {
        std::string_view name;
        for (size_t k = 0; k < std::size(kDropTypes); ++k)
            if (a == readable[k]) name = kDropTypes[k].name;
        names.push_back(name);
    }
    drag = Drag{};
    drag.source = static_cast<Window>(enter.data.l[0]);
    if (std::optional<size_t> i = ChooseDropType(names)) {
        drag.type = offered[*i];
        drag.text = FindDropType(names[*i])->text;
    } else if (!offered.empty()) {
        drag.type = offered.front();
    }
    // FLTK reads the inline slots and picks the one type it finds there.
    enter.data.l[1] &= ~1L;
    enter.data.l[2] = static_cast<long>(drag.type);
    enter.data.l[3] = None;
    enter.data.l[4] = None;
}

// Whether the drag from source has a type to ask for.
bool HasType(Window source) { return source != 0 && drag.source == source && drag.type != None; }

void Finish() {
    if (!drop.open) return;
    Drop d = drop;
    drop = Drop{};
    SendClient(d.source, xdnd_finished, static_cast<long>(d.target), d.taken ? 1 : 0,
               d.taken ? static_cast<long>(xdnd_copy) : None, 0, 0);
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

void OnDrop(XClientMessageEvent &msg) {
    // FLTK handles each event whole before the next, so a drop still open
    // here was refused, or has its data, or waits for data: the first two
    // are settled and answered now. One whose data never came is given up
    // unanswered: its source may be gone, and the server may have given its
    // window's number to the new source.
    if (drop.open && (!drop.released || drop.arrived)) Finish();
    auto source = static_cast<Window>(msg.data.l[0]);
    if (!HasType(source)) {
        // Nothing to ask for: the drop is refused now, and FLTK sees the
        // drag leave.
        drop = Drop{};
        drag = Drag{};
        SendClient(source, xdnd_finished, static_cast<long>(msg.window), 0, None, 0, 0);
        msg.message_type = xdnd_leave;
        return;
    }
    drop = Drop{};
    drop.open = true;
    drop.serial = ++drops;
    drop.source = source;
    drop.target = msg.window;
    drop.time = static_cast<Time>(msg.data.l[2]);
    drop.text = drag.text;
    drag = Drag{};
    msg.data.l[0] = static_cast<long>(msg.window);
    Fl::add_timeout(0.0, AfterDrop, SerialArg(drop.serial));
}

int Watch(void *event, void *) {
    auto *xe = static_cast<XEvent *>(event);
    if (xe->type == ClientMessage && xe->xclient.format == 32 && fl_find(xe->xclient.window) != nullptr) {
        XClientMessageEvent &msg = xe->xclient;
        if (msg.message_type == xdnd_enter) {
            OnEnter(msg);
            return 0;
        }
        if (msg.message_type == xdnd_leave) {
            if (drag.source == static_cast<Window>(msg.data.l[0])) drag = Drag{};
            return 0;
        }
        if (msg.message_type == xdnd_drop) {
            OnDrop(msg);
            return 0;
        }
        // FLTK's own answer, sent to the window named above.
        if (msg.message_type == xdnd_finished && static_cast<Window>(msg.data.l[0]) == msg.window) return 1;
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

void WatchDropProtocol() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    xdnd_enter = XInternAtom(fl_display, "XdndEnter", False);
    xdnd_leave = XInternAtom(fl_display, "XdndLeave", False);
    xdnd_drop = XInternAtom(fl_display, "XdndDrop", False);
    xdnd_finished = XInternAtom(fl_display, "XdndFinished", False);
    xdnd_selection = XInternAtom(fl_display, "XdndSelection", False);
    xdnd_type_list = XInternAtom(fl_display, "XdndTypeList", False);
    xdnd_copy = XInternAtom(fl_display, "XdndActionCopy", False);
    for (size_t k = 0; k < std::size(kDropTypes); ++k)
        readable[k] = XInternAtom(fl_display, std::string(kDropTypes[k].name).c_str(), False);
    Fl::add_system_handler(Watch, nullptr);
}

void NoteDropReleased() {
    if (drop.open) drop.released = true;
}

void NoteDropTaken() {
    if (drop.open) drop.taken = true;
}

std::string DroppedTextAsUtf8(std::string_view data) { return DropTextToUtf8(data, drop.text); }

}  // namespace pm::fltk
