// The drop window's side of the X drag-and-drop protocol. FLTK 1.3 speaks
// part of it: it follows a drag's positions over the window and answers
// each with what the client area says. Everything else is Pathmoor's own,
// in a system handler that sees each X event before FLTK does:
//
// - The offered types. When XdndEnter's bit 0 is set, the types are in the
//   source's XdndTypeList, however many there are; FLTK reads that list only
//   when it holds more than three, else it takes the three inline slots,
//   which a source may leave empty (XWayland bridges do). Pathmoor reads the
//   list (or the slots) itself and chooses the type to ask for from
//   drop_types.h, whatever the order of the offer.
// - Drags that carry no object. A drag that offers none of the readable
//   types is the drag manager's to refuse: FLTK and the client never see
//   it, each of its positions is answered "not accepted" and its drop
//   "not accepted". So the client's answer (every drag may be dropped)
//   holds for every drag it sees.
// - Messages that are not the drag's. Only the source that entered last
//   speaks for the drag in progress: a position, leave or drop from any
//   other window is refused or ignored and changes nothing of it. A drop
//   repeated by the same drag (the same window and time) is answered as
//   the drop was.
// - The drop. Pathmoor hands the release to the client itself, asks for the
//   data itself, reads it (also when it comes in pieces, INCR, up to
//   kMaxDropBytes), hands it to the client as a paste and ends the drop with
//   the true XdndFinished: accepted, with the action the window offered
//   (copy), when the data reached the client window as a drop; not accepted
//   otherwise. FLTK never sees a drop or its data: it would answer "not
//   accepted" also when Pathmoor launched from it, and its reading of
//   pieces blocks the event loop (for ten seconds when they stop coming)
//   and crashes on a size it cannot allocate.
//
// X numbers. Xlib hands a ClientMessage's 32-bit values over as longs,
// sign-extended, so every value read from one is cut to its 32 bits
// (Card32): a time of 2^31 or more would otherwise never equal itself.
//
// One drop is open at a time. Its data is known by what identifies it: the
// window that asked, the selection, and the property, which differs from
// the drop before's (two take turns), so a late answer for an earlier drop
// is never taken for the open one's; the time is not compared (sources
// answer with the drop's time, their own, or none). Data that does not come
// within kDropDataSeconds of the request or of its last piece is given up,
// and so is an open drop when the next drag drops.
//
// The data is turned into UTF-8 as its type says (DroppedTextAsUtf8).
#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fltk/display_fltk.h"
#include "fltk/drop_types.h"

namespace pm::fltk {
namespace {

// A drop's data is read up to this many bytes; what lies beyond is not
// read. A list of files has no business past a few MiB, and only its first
// object launches.
constexpr long kMaxDropBytes = 4L << 20;
// How long the data may take to come, counted from the request and again
// from each piece.
constexpr double kDropDataSeconds = 10.0;
// A source offering more types than this is read for its first ones only.
constexpr long kMaxTypes = 1024;

// A 32-bit value of a ClientMessage, as the sender wrote it.
unsigned long Card32(long v) { return static_cast<uint32_t>(v); }

// The drag in progress over a Pathmoor window, as its XdndEnter told it.
struct Drag {
    Window source = 0;      // 0: no drag (no XdndEnter seen, or it has left)
    Atom type = None;       // the type to ask for; None: nothing readable
    DropText text = DropText::kUtf8;
    bool shown = false;     // FLTK was handed its XdndEnter
    bool dropped = false;   // its XdndDrop came
    unsigned long drop = 0; // the serial of its drop
    Time drop_time = 0;     // and its time, which a repeat of it carries
};
Drag drag;

// The one open drop: from the release to the XdndFinished.
struct Drop {
    bool open = false;
    unsigned long serial = 0;
    Window source = 0;         // the drag source's window
    Window target = 0;         // Pathmoor's window the object was dropped on
    Atom type = None;          // the type asked for
    Atom property = None;      // where the data is asked to be put
    DropText text = DropText::kUtf8;
    Fl_Widget *receiver = nullptr;  // who took the release (zeroed by FLTK when deleted)
    bool incr = false;         // the data comes in pieces
    std::string data;
    bool taken = false;        // the data reached the client as a drop
    int repeats = 0;           // XdndDrop messages after the first, each owed an answer
};
Drop drop;
unsigned long drops = 0;

// How the last drop ended, for a drop message that repeats it.
struct Ended {
    unsigned long serial = 0;
    bool taken = false;
};
Ended ended;

enum AtomIndex {
    kEnter, kPosition, kStatus, kLeave, kDrop, kFinished, kSelection, kTypeList, kCopy, kIncr, kDropProp0,
    kDropProp1, kAtomCount
};
const char *const kAtomNames[kAtomCount] = {
    "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished", "XdndSelection",
    "XdndTypeList", "XdndActionCopy", "INCR", "_PATHMOOR_DROP_0", "_PATHMOOR_DROP_1",
};
Atom atoms[kAtomCount];
// The readable types' atoms, in the order of kDropTypes.
Atom readable[std::size(kDropTypes)];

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

void SendFinished(Window source, Window target, bool taken) {
    SendClient(source, atoms[kFinished], static_cast<long>(target), taken ? 1 : 0,
               taken ? static_cast<long>(atoms[kCopy]) : None, 0, 0);
}

// A position that is not the drag's, or of a drag with nothing readable.
void Refuse(Window source, Window target) {
    SendClient(source, atoms[kStatus], static_cast<long>(target), 0, 0, 0, None);
}

// The types a source offers: its XdndTypeList when XdndEnter says so and
// the list can be read, else the inline slots.
std::vector<Atom> OfferedTypes(const XClientMessageEvent &enter) {
    std::vector<Atom> types;
    Window source = Card32(enter.data.l[0]);
    if (enter.data.l[1] & 1) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(fl_display, source, atoms[kTypeList], 0, kMaxTypes, False, XA_ATOM, &actual, &format,
                               &count, &remaining, &data) == Success &&
            actual == XA_ATOM && format == 32 && data != nullptr) {
            // Xlib hands 32-bit items over as longs; None is no type.
            const auto *items = reinterpret_cast<const long *>(data);
            for (unsigned long i = 0; i < count; ++i)
                if (Card32(items[i]) != None) types.push_back(Card32(items[i]));
        }
        if (data != nullptr) XFree(data);
        if (!types.empty()) return types;
    }
    for (int i = 2; i <= 4; ++i)
        if (Card32(enter.data.l[i]) != None) types.push_back(Card32(enter.data.l[i]));
    return types;
}

// Returns whether FLTK is to see the (rewritten) message.
bool OnEnter(XClientMessageEvent &enter) {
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
    // A new enter ends the drag before it, whatever became of it.
    bool was_shown = drag.shown && !drag.dropped;
    drag = Drag{};
    drag.source = Card32(enter.data.l[0]);
    if (std::optional<size_t> i = ChooseDropType(names)) {
        drag.type = offered[*i];
        drag.text = FindDropType(names[*i])->text;
        drag.shown = true;
        // FLTK reads the inline slots and picks the one type it finds there.
        enter.data.l[1] &= ~1L;
        enter.data.l[2] = static_cast<long>(drag.type);
        enter.data.l[3] = None;
        enter.data.l[4] = None;
        return true;
    }
    // Nothing readable: the client does not see this drag. A drag FLTK
    // still follows (its source went without a leave) leaves.
    if (!was_shown) return false;
    enter.message_type = atoms[kLeave];
    return true;
}

// Whether the message comes from the source of the drag in progress.
bool FromDrag(Window source) { return source != 0 && source == drag.source; }

void GiveUp(void *serial);

// Ends the open drop with its XdndFinished, one for each drop message.
void Finish() {
    if (!drop.open) return;
    Drop d = std::move(drop);
    drop = Drop{};
    Fl::remove_timeout(GiveUp);
    ended = Ended{d.serial, d.taken};
    for (int i = 0; i <= d.repeats; ++i) SendFinished(d.source, d.target, d.taken);
}

void *SerialArg(unsigned long serial) { return reinterpret_cast<void *>(static_cast<uintptr_t>(serial)); }

void GiveUp(void *serial) {
    if (drop.open && SerialArg(drop.serial) == serial) Finish();
}

// (Re)starts the wait for the data, or for its next piece.
void WaitForData() {
    Fl::remove_timeout(GiveUp);
    Fl::add_timeout(kDropDataSeconds, GiveUp, SerialArg(drop.serial));
}

// Hands the data to the client as a paste, as FLTK would, and ends the
// drop.
void Deliver() {
    unsigned long serial = drop.serial;
    Fl::remove_timeout(GiveUp);
    if (drop.receiver != nullptr && !drop.data.empty()) {
        // The client reads the text through DroppedTextAsUtf8 while the
        // drop is still open.
        std::string text = std::move(drop.data);
        drop.data.clear();
        int old_event = Fl::e_number;
        Fl::e_text = text.data();
        Fl::e_length = static_cast<int>(text.size());
        drop.receiver->handle(Fl::e_number = FL_PASTE);
        Fl::e_number = old_event;
        Fl::e_text = nullptr;
        Fl::e_length = 0;
    }
    // The paste may have run a nested event loop (a box on this thread)
    // in which the drop ended already.
    if (drop.open && drop.serial == serial) Finish();
}

// What a read of the open drop's property found.
enum class Piece {
    kMissing,  // no such property (yet)
    kText,     // bytes of text, appended (an empty piece ends pieces)
    kIncr,     // the data comes in pieces
    kBad,      // a format no text has
};

// Appends what the open drop's property holds, up to the limit, and
// deletes the property; *bytes is the size of what it held.
Piece ReadPiece(unsigned long *bytes) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    long room = kMaxDropBytes - static_cast<long>(drop.data.size());
    *bytes = 0;
    if (XGetWindowProperty(fl_display, drop.target, drop.property, 0, (room + 3) / 4, True, AnyPropertyType, &actual,
                           &format, &count, &remaining, &data) != Success)
        return Piece::kMissing;
    // Read whole, the property is gone; cut short, it is deleted here.
    if (remaining > 0) XDeleteProperty(fl_display, drop.target, drop.property);
    Piece piece = Piece::kBad;
    if (actual == None) {
        piece = Piece::kMissing;
    } else if (actual == atoms[kIncr]) {
        piece = Piece::kIncr;
    } else if (count == 0) {
        piece = Piece::kText;
    } else if (format == 8 && data != nullptr) {
        drop.data.append(reinterpret_cast<const char *>(data), std::min<size_t>(count, static_cast<size_t>(room)));
        *bytes = count;
        piece = Piece::kText;
    }
    if (data != nullptr) XFree(data);
    return piece;
}

void OnData(const XSelectionEvent &sel) {
    unsigned long bytes = 0;
    // property None: the source could not give the data.
    Piece piece = sel.property == None ? Piece::kMissing : ReadPiece(&bytes);
    if (piece == Piece::kIncr) {
        // The size it announces is a lower bound, and not trusted: the
        // pieces are read as they come. The property's deletion above asks
        // for the first.
        drop.incr = true;
        WaitForData();
        return;
    }
    if (piece != Piece::kText) drop.data.clear();
    Deliver();
}

void OnPiece() {
    unsigned long bytes = 0;
    switch (ReadPiece(&bytes)) {
    case Piece::kMissing: return;  // already read: the next notice brings more
    case Piece::kText:
        // An empty piece ends the data; so does the limit (the source is
        // left to give up the rest).
        if (bytes > 0 && drop.data.size() < static_cast<size_t>(kMaxDropBytes)) {
            WaitForData();
            return;
        }
        break;
    case Piece::kIncr:
    case Piece::kBad: drop.data.clear(); break;
    }
    Deliver();
}

void OnDrop(const XClientMessageEvent &msg) {
    Window source = Card32(msg.data.l[0]);
    Window target = msg.window;
    if (!FromDrag(source)) {
        // Not the drag in progress (or no drag): refused, and the drag
        // goes on.
        SendFinished(source, target, false);
        return;
    }
    Time time = Card32(msg.data.l[2]);
    if (drag.dropped) {
        // The same drop again is answered as the drop is. Another drop
        // from that window is a new source's that entered nothing: the
        // server gives a window's number to another client once its
        // window is gone.
        if (time != drag.drop_time)
            SendFinished(source, target, false);
        else if (drop.open && drop.serial == drag.drop)
            ++drop.repeats;
        else
            SendFinished(source, target, ended.serial == drag.drop && ended.taken);
        return;
    }
    drag.dropped = true;
    drag.drop = ++drops;
    drag.drop_time = time;
    if (drag.type == None) {
        // Nothing readable: refused as its positions were.
        ended = Ended{drag.drop, false};
        SendFinished(source, target, false);
        return;
    }
    // One drop at a time: one still waiting for its data is given up. Its
    // source is told so, unless it has the window of this drop's source,
    // which would take the answer for its own.
    if (drop.open) {
        if (drop.source == source) drop.open = false;
        Finish();
        drop = Drop{};
    }
    Fl_Window *window = fl_find(target);
    int released = window != nullptr ? Fl::handle(FL_DND_RELEASE, window) : 0;
    drop.open = true;
    drop.serial = drag.drop;
    drop.source = source;
    drop.target = target;
    drop.type = drag.type;
    drop.text = drag.text;
    if (!released) {
        Finish();
        return;
    }
    drop.receiver = Fl::belowmouse();
    drop.property = atoms[drop.serial % 2 ? kDropProp1 : kDropProp0];
    // The drop's time, as its 32 bits: the source may check it.
    XConvertSelection(fl_display, atoms[kSelection], drop.type, drop.property, target, time);
    XFlush(fl_display);
    WaitForData();
}

// Returns 1 when the event is Pathmoor's alone.
int Watch(void *event, void *) {
    auto *xe = static_cast<XEvent *>(event);
    if (xe->type == ClientMessage && xe->xclient.format == 32 && fl_find(xe->xclient.window) != nullptr) {
        XClientMessageEvent &msg = xe->xclient;
        Window source = Card32(msg.data.l[0]);
        if (msg.message_type == atoms[kEnter]) return OnEnter(msg) ? 0 : 1;
        if (msg.message_type == atoms[kPosition]) {
            if (FromDrag(source) && drag.shown && !drag.dropped) return 0;
            Refuse(source, msg.window);
            return 1;
        }
        if (msg.message_type == atoms[kLeave]) {
            if (!FromDrag(source)) return 1;
            bool shown = drag.shown;
            drag = Drag{};
            return shown ? 0 : 1;
        }
        if (msg.message_type == atoms[kDrop]) {
            OnDrop(msg);
            return 1;
        }
        return 0;
    }
    if (xe->type == SelectionNotify && xe->xselection.selection == atoms[kSelection]) {
        // Every answer for a drop is Pathmoor's: FLTK would read it, pieces
        // and all, and paste it.
        const XSelectionEvent &sel = xe->xselection;
        bool ours = drop.open && !drop.incr && sel.requestor == drop.target &&
                    (sel.property == drop.property || (sel.property == None && sel.target == drop.type));
        if (ours)
            OnData(sel);
        else if (sel.property != None && fl_find(sel.requestor) != nullptr)
            XDeleteProperty(fl_display, sel.requestor, sel.property);  // a late answer's data
        return 1;
    }
    if (xe->type == PropertyNotify && drop.open && drop.incr && xe->xproperty.window == drop.target &&
        xe->xproperty.atom == drop.property) {
        if (xe->xproperty.state == PropertyNewValue) OnPiece();
        return 1;
    }
    return 0;
}

}  // namespace

void WatchDropProtocol() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // One round trip for every name.
    const char *names[kAtomCount + std::size(kDropTypes)];
    std::string type_names[std::size(kDropTypes)];
    for (size_t k = 0; k < kAtomCount; ++k) names[k] = kAtomNames[k];
    for (size_t k = 0; k < std::size(kDropTypes); ++k) {
        type_names[k] = std::string(kDropTypes[k].name);
        names[kAtomCount + k] = type_names[k].c_str();
    }
    Atom all[std::size(names)];
    XInternAtoms(fl_display, const_cast<char **>(names), static_cast<int>(std::size(names)), False, all);
    for (size_t k = 0; k < kAtomCount; ++k) atoms[k] = all[k];
    for (size_t k = 0; k < std::size(kDropTypes); ++k) readable[k] = all[kAtomCount + k];
    // FLTK zeroes the pointer when the widget it names is deleted.
    Fl::watch_widget_pointer(drop.receiver);
    Fl::add_system_handler(Watch, nullptr);
}

void NoteDropTaken() {
    if (drop.open) drop.taken = true;
}

std::string DroppedTextAsUtf8(std::string_view data) { return DropTextToUtf8(data, drop.text); }

}  // namespace pm::fltk
