/* A drag source for tests: drops data on an X window the way a desktop file
 * manager does, through the X drag-and-drop protocol (XdndEnter,
 * XdndPosition, XdndStatus, XdndDrop, the XdndSelection request, and
 * XdndFinished), and reports each step on standard output, one line each:
 *
 *   target 0x1a00003
 *   status accept=1 action=XdndActionCopy
 *   request type=text/uri-list answered=1 bytes=27
 *   finished accepted=1 action=XdndActionCopy
 *
 * With --stamp it also reports when it sends XdndDrop, on CLOCK_MONOTONIC in
 * nanoseconds, for benchmarks that time a drop ("drop-sent 123456789"), and
 * how long it took to answer each request for the data and when the answer
 * was sent ("answer-took NS", "answered-at NS").
 *
 * Every wait has a time limit, so a target that never answers cannot hang a
 * test. Options can also break the protocol on purpose, to see that a
 * target survives a hostile source.
 *
 * Exit status:
 *   0  the drop was made and the target sent XdndFinished
 *   1  bad usage
 *   2  no display, or no such target window
 *   3  the target is not aware of the protocol (no XdndAware)
 *   4  the target refused the drop (XdndStatus without accept); nothing
 *      was dropped unless --drop-anyway
 *   5  no XdndStatus within the time limit
 *   6  no XdndFinished within the time limit after the drop
 *   7  --leave: the drag left after the status, as asked
 *   8  another client took the XdndSelection away during the drag
 *
 * The data can also come in pieces (INCR, --incr): the answer announces a
 * size, and each time the target deletes the property the next piece is
 * put there, an empty one last ("incr-sent bytes=N pieces=N" once it is).
 *
 * The X server has one XdndSelection, so two sources that drag at the same
 * time on one server take it from each other: tests that drag hold a lock
 * on the server (CTest's RESOURCE_LOCK xdnd).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MAX_TYPES = 8 };

struct offer {
    const char *type;
    const char *data;
    size_t len;
};

static Display *dpy;
static Window source;
static Atom a_aware, a_proxy, a_enter, a_position, a_status, a_leave, a_drop, a_finished, a_selection,
    a_type_list, a_copy, a_targets, a_stamp;

static struct offer offers[MAX_TYPES];
static int n_offers;
static long repeat = 1;    /* --repeat: the data is sent this many times over */
static int no_answer;      /* --no-answer: ignore the selection request */
static int timeout_ms = 5000;
static int report_drop_time; /* --stamp: report the moment of the drop */
static int bridge;           /* --bridge: every type in XdndTypeList only */
static int no_type_list;     /* --no-type-list: announce a list and set none */
static Time reply_time;      /* --reply-time: the time in the data's SelectionNotify */
static int reply_time_set;
static unsigned long incr_size; /* --incr: announce this size and send pieces */
static int incr;
static int incr_stall;          /* --incr-stall: announce pieces, send none */
static long piece_size = 16;    /* --piece: bytes a piece */

/* The transfer in pieces under way. */
static struct {
    int active;
    Window requestor;
    Atom property, type;
    char *data;
    size_t len, sent;
    int pieces, done;
} transfer;

static void usage(void) {
    fprintf(stderr,
            "usage: xdnd_source (--window ID | --name WM_NAME [--pid PID]) offers... [options]\n"
            "offers (in the order given):\n"
            "  --uri-list DATA     offer DATA as text/uri-list\n"
            "  --text DATA         offer DATA as text/plain\n"
            "  --offer TYPE DATA   offer DATA as any type (DATA taken byte for byte)\n"
            "options:\n"
            "  --at X,Y            drop at X,Y in the window (default: its centre)\n"
            "  --positions N       send N positions, each after the last status (default 1;\n"
            "                      0 drops without any, which needs --drop-anyway)\n"
            "  --timeout MS        limit for every wait (default 5000)\n"
            "  --leave             send XdndLeave after the status instead of dropping\n"
            "  --drop-anyway       drop even when the status refuses\n"
            "  --stamp             report when XdndDrop is sent (CLOCK_MONOTONIC, ns)\n"
            "  --time T            the time in XdndPosition and XdndDrop (default: the\n"
            "                      server's time when the drag begins)\n"
            "  --pause-before-drop after the positions, print \"ready\" and wait for a line\n"
            "                      on standard input before dropping (or leaving)\n"
            "  --incr SIZE         answer in pieces (INCR), announcing SIZE bytes\n"
            "  --piece N           bytes a piece (default 16)\n"
            "  --bridge            announce the types as an X bridge of a Wayland desktop\n"
            "                      does: the type-list bit set whatever their number,\n"
            "                      the three inline slots empty, the types in XdndTypeList\n"
            "hostile options:\n"
            "  --no-enter          send no XdndEnter first\n"
            "  --version N         protocol version announced in XdndEnter (default 5)\n"
            "  --no-answer         never answer the selection request\n"
            "  --no-type-list      announce XdndTypeList (with --bridge or 4+ types) but set none\n"
            "  --repeat N          send the data N times over, up to 8 MB (a huge selection)\n"
            "  --reply-time T      answer the request with time T instead of its own\n"
            "  --drop-twice        send XdndDrop twice; wait for an XdndFinished for each\n"
            "  --incr-stall        announce pieces (INCR) and never send one\n"
            "  --no-owner          do not take the XdndSelection (a source of messages only,\n"
            "                      beside another one's drag)\n");
    exit(1);
}

static long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

/* Waits for the next event until deadline (monotonic ms); 0 on timeout. */
static int next_event(XEvent *ev, long deadline) {
    for (;;) {
        if (XPending(dpy)) {
            XNextEvent(dpy, ev);
            return 1;
        }
        long left = deadline - now_ms();
        if (left <= 0) return 0;
        struct pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&pfd, 1, (int)left) < 0 && errno != EINTR) return 0;
    }
}

static const char *atom_name(Atom a, char *buf, size_t cb) {
    if (a == None) {
        snprintf(buf, cb, "None");
        return buf;
    }
    char *name = XGetAtomName(dpy, a);
    snprintf(buf, cb, "%s", name ? name : "?");
    if (name) XFree(name);
    return buf;
}

/* Exits when another client took the selection: from then on the target
 * would fetch someone else's data. */
static void check_selection_kept(const XEvent *ev) {
    if (ev->type == SelectionClear && ev->xselectionclear.selection == a_selection) {
        printf("selection-lost\n");
        fflush(stdout);
        exit(8);
    }
}

static void send_client(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, to, False, NoEventMask, &ev);
    XFlush(dpy);
}

/* A server timestamp, from a property change on our own window. */
static Time server_time(void) {
    unsigned char zero = 0;
    XChangeProperty(dpy, source, a_stamp, XA_STRING, 8, PropModeReplace, &zero, 0);
    XFlush(dpy);
    XEvent ev;
    long deadline = now_ms() + timeout_ms;
    while (next_event(&ev, deadline))
        if (ev.type == PropertyNotify && ev.xproperty.window == source) return ev.xproperty.time;
    return CurrentTime;
}

static int long_property(Window w, Atom prop, Atom type, unsigned long *out) {
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    int ok = XGetWindowProperty(dpy, w, prop, 0, 1, False, type, &actual, &format, &n, &after, &data) == Success &&
             actual == type && format == 32 && n == 1;
    if (ok) *out = *(unsigned long *)data;
    if (data) XFree(data);
    return ok;
}

static int name_matches(Window w, const char *name) {
    char *wm_name = NULL;
    int match = XFetchName(dpy, w, &wm_name) && wm_name && strcmp(wm_name, name) == 0;
    if (wm_name) XFree(wm_name);
    return match;
}

/* Depth-first search for a window with that WM_NAME (and _NET_WM_PID when
 * pid is not 0) that is aware of the protocol. */
static Window find_window(Window w, const char *name, unsigned long pid) {
    unsigned long value;
    if (name_matches(w, name) && long_property(w, a_aware, XA_ATOM, &value)) {
        Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
        if (!pid || (long_property(w, pid_atom, XA_CARDINAL, &value) && value == pid)) return w;
    }
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    Window found = None;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && found == None; ++i) found = find_window(children[i], name, pid);
        if (children) XFree(children);
    }
    return found;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

/* Answers a request for the selection with the offered data of the asked
 * type, or refuses it. Returns 1 when it was answered with data. */
static int answer_request(const XSelectionRequestEvent *req) {
    struct timespec began;
    clock_gettime(CLOCK_MONOTONIC, &began);
    char type[256];
    atom_name(req->target, type, sizeof type);
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = req->requestor;
    reply.xselection.selection = req->selection;
    reply.xselection.target = req->target;
    reply.xselection.time = reply_time_set ? reply_time : req->time;
    reply.xselection.property = None;
    Atom property = req->property != None ? req->property : req->target;
    size_t sent = 0;
    int answered = 0;

    if (req->target == a_targets) {
        Atom list[MAX_TYPES + 1];
        list[0] = a_targets;
        for (int i = 0; i < n_offers; ++i) list[i + 1] = XInternAtom(dpy, offers[i].type, False);
        XChangeProperty(dpy, req->requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char *)list,
                        n_offers + 1);
        reply.xselection.property = property;
    } else {
        for (int i = 0; i < n_offers; ++i) {
            if (strcmp(offers[i].type, type) != 0) continue;
            size_t total = offers[i].len * (size_t)repeat;
            char *buf = malloc(total ? total : 1);
            if (!buf) break;
            for (long k = 0; k < repeat; ++k) memcpy(buf + k * offers[i].len, offers[i].data, offers[i].len);
            reply.xselection.property = property;
            if (incr || incr_stall) {
                /* The size goes first; each deletion of the property asks
                 * for the next piece. */
                XSelectInput(dpy, req->requestor, PropertyChangeMask);
                long size = (long)incr_size;
                XChangeProperty(dpy, req->requestor, property, XInternAtom(dpy, "INCR", False), 32, PropModeReplace,
                                (unsigned char *)&size, 1);
                free(transfer.data);
                transfer.active = 1;
                transfer.requestor = req->requestor;
                transfer.property = property;
                transfer.type = req->target;
                transfer.data = buf;
                transfer.len = total;
                transfer.sent = 0;
                transfer.pieces = 0;
                transfer.done = 0;
                answered = 2;
                break;
            }
            XChangeProperty(dpy, req->requestor, property, req->target, 8, PropModeReplace, (unsigned char *)buf,
                            (int)total);
            free(buf);
            sent = total;
            answered = 1;
            break;
        }
    }
    XSendEvent(dpy, req->requestor, False, NoEventMask, &reply);
    XFlush(dpy);
    if (report_drop_time) {
        /* The source's own share of the drop, which the target waits for. */
        struct timespec done;
        clock_gettime(CLOCK_MONOTONIC, &done);
        printf("answer-took %lld\nanswered-at %lld\n",
               (long long)(done.tv_sec - began.tv_sec) * 1000000000LL + (done.tv_nsec - began.tv_nsec),
               (long long)done.tv_sec * 1000000000LL + done.tv_nsec);
    }
    if (answered == 2)
        printf("request type=%s answered=incr announced=%lu\n", type, incr_size);
    else
        printf("request type=%s answered=%d bytes=%zu\n", type, answered, sent);
    fflush(stdout);
    return answered;
}

/* The next piece of a transfer in pieces, once the target has deleted the
 * last one: the data in pieces of piece_size bytes, then an empty piece. */
static void next_piece(const XEvent *ev) {
    if (ev->type != PropertyNotify || !transfer.active || transfer.done || incr_stall ||
        ev->xproperty.window != transfer.requestor || ev->xproperty.atom != transfer.property ||
        ev->xproperty.state != PropertyDelete)
        return;
    size_t n = transfer.len - transfer.sent;
    if (n > (size_t)piece_size) n = (size_t)piece_size;
    XChangeProperty(dpy, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                    (unsigned char *)transfer.data + transfer.sent, (int)n);
    XFlush(dpy);
    transfer.sent += n;
    ++transfer.pieces;
    if (n == 0) {
        transfer.done = 1;
        printf("incr-sent bytes=%zu pieces=%d\n", transfer.sent, transfer.pieces - 1);
        fflush(stdout);
    }
}

int main(int argc, char **argv) {
    Window target = None;
    const char *name = NULL;
    unsigned long pid = 0;
    int at_x = -1, at_y = -1, positions = 1, leave = 0, drop_anyway = 0, no_enter = 0;
    int pause_before_drop = 0, drop_twice = 0, time_set = 0, no_owner = 0;
    Time drag_time = CurrentTime;
    long version = 5;

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : NULL;
        if (!strcmp(a, "--window") && v) {
            target = (Window)strtoul(v, NULL, 0);
            ++i;
        } else if (!strcmp(a, "--name") && v) {
            name = v;
            ++i;
        } else if (!strcmp(a, "--pid") && v) {
            pid = strtoul(v, NULL, 0);
            ++i;
        } else if ((!strcmp(a, "--uri-list") || !strcmp(a, "--text")) && v && n_offers < MAX_TYPES) {
            offers[n_offers].type = !strcmp(a, "--text") ? "text/plain" : "text/uri-list";
            offers[n_offers].data = v;
            offers[n_offers++].len = strlen(v);
            ++i;
        } else if (!strcmp(a, "--offer") && v && i + 2 < argc && n_offers < MAX_TYPES) {
            offers[n_offers].type = v;
            offers[n_offers].data = argv[i + 2];
            offers[n_offers++].len = strlen(argv[i + 2]);
            i += 2;
        } else if (!strcmp(a, "--at") && v && sscanf(v, "%d,%d", &at_x, &at_y) == 2) {
            ++i;
        } else if (!strcmp(a, "--positions") && v) {
            positions = atoi(v);
            ++i;
        } else if (!strcmp(a, "--timeout") && v) {
            timeout_ms = atoi(v);
            ++i;
        } else if (!strcmp(a, "--version") && v) {
            version = strtol(v, NULL, 0);
            ++i;
        } else if (!strcmp(a, "--repeat") && v) {
            repeat = strtol(v, NULL, 0);
            ++i;
        } else if (!strcmp(a, "--time") && v) {
            drag_time = (Time)strtoul(v, NULL, 0);
            time_set = 1;
            ++i;
        } else if (!strcmp(a, "--reply-time") && v) {
            reply_time = (Time)strtoul(v, NULL, 0);
            reply_time_set = 1;
            ++i;
        } else if (!strcmp(a, "--incr") && v) {
            incr_size = strtoul(v, NULL, 0);
            incr = 1;
            ++i;
        } else if (!strcmp(a, "--piece") && v) {
            piece_size = strtol(v, NULL, 0);
            ++i;
        } else if (!strcmp(a, "--incr-stall")) {
            incr_stall = 1;
        } else if (!strcmp(a, "--no-owner")) {
            no_owner = 1;
        } else if (!strcmp(a, "--drop-twice")) {
            drop_twice = 1;
        } else if (!strcmp(a, "--pause-before-drop")) {
            pause_before_drop = 1;
        } else if (!strcmp(a, "--leave")) {
            leave = 1;
        } else if (!strcmp(a, "--drop-anyway")) {
            drop_anyway = 1;
        } else if (!strcmp(a, "--no-enter")) {
            no_enter = 1;
        } else if (!strcmp(a, "--no-answer")) {
            no_answer = 1;
        } else if (!strcmp(a, "--no-type-list")) {
            no_type_list = 1;
        } else if (!strcmp(a, "--bridge")) {
            bridge = 1;
        } else if (!strcmp(a, "--stamp")) {
            report_drop_time = 1;
        } else {
            usage();
        }
    }
    if ((target == None && !name) || n_offers == 0 || positions < 0 || timeout_ms < 1 || repeat < 1 || piece_size < 1)
        usage();
    /* One property change carries the whole selection; keep it within what
     * the server takes in one request. */
    for (int i = 0; i < n_offers; ++i)
        if (offers[i].len && (size_t)repeat > (size_t)(8 << 20) / offers[i].len) usage();

    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xdnd_source: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    a_aware = XInternAtom(dpy, "XdndAware", False);
    a_proxy = XInternAtom(dpy, "XdndProxy", False);
    a_enter = XInternAtom(dpy, "XdndEnter", False);
    a_position = XInternAtom(dpy, "XdndPosition", False);
    a_status = XInternAtom(dpy, "XdndStatus", False);
    a_leave = XInternAtom(dpy, "XdndLeave", False);
    a_drop = XInternAtom(dpy, "XdndDrop", False);
    a_finished = XInternAtom(dpy, "XdndFinished", False);
    a_selection = XInternAtom(dpy, "XdndSelection", False);
    a_type_list = XInternAtom(dpy, "XdndTypeList", False);
    a_copy = XInternAtom(dpy, "XdndActionCopy", False);
    a_targets = XInternAtom(dpy, "TARGETS", False);
    a_stamp = XInternAtom(dpy, "XDND_SOURCE_STAMP", False);
    Window root = DefaultRootWindow(dpy);

    if (target == None) target = find_window(root, name, pid);
    XWindowAttributes wa;
    if (target == None || !XGetWindowAttributes(dpy, target, &wa)) {
        fprintf(stderr, "xdnd_source: no such target window\n");
        return 2;
    }
    printf("target 0x%lx\n", (unsigned long)target);
    unsigned long aware = 0;
    if (!long_property(target, a_aware, XA_ATOM, &aware)) {
        printf("not-aware\n");
        return 3;
    }
    /* Messages go to the proxy when the target names one; the window field
     * still names the target. */
    unsigned long proxy = 0;
    Window deliver = long_property(target, a_proxy, XA_WINDOW, &proxy) ? (Window)proxy : target;

    XSetWindowAttributes sa;
    sa.event_mask = PropertyChangeMask;
    source = XCreateWindow(dpy, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &sa);
    /* The selection is owned from the server's own time (a time ahead of
     * the server's would not take it); the drag's messages carry --time. */
    Time stamp = server_time();
    if (!no_owner) XSetSelectionOwner(dpy, a_selection, source, stamp);
    if (time_set) stamp = drag_time;

    if (at_x < 0 || at_y < 0) {
        at_x = wa.width / 2;
        at_y = wa.height / 2;
    }
    int root_x, root_y;
    Window child;
    XTranslateCoordinates(dpy, target, root, at_x, at_y, &root_x, &root_y, &child);

    if (!no_enter) {
        /* Up to three types inline; more in XdndTypeList, with the first
         * three inline too. A bridge lists them all there, whatever their
         * number, and leaves the slots empty. */
        long types[3] = {None, None, None};
        int use_list = bridge || n_offers > 3;
        if (!bridge)
            for (int i = 0; i < n_offers && i < 3; ++i) types[i] = (long)XInternAtom(dpy, offers[i].type, False);
        if (use_list && !no_type_list) {
            Atom list[MAX_TYPES];
            for (int i = 0; i < n_offers; ++i) list[i] = XInternAtom(dpy, offers[i].type, False);
            XChangeProperty(dpy, source, a_type_list, XA_ATOM, 32, PropModeReplace, (unsigned char *)list, n_offers);
        }
        send_client(deliver, a_enter, (long)source, (version << 24) | use_list, types[0], types[1], types[2]);
    }

    int accepted = 0;
    for (int p = 0; p < positions; ++p) {
        XEvent ev;
        long deadline = now_ms() + timeout_ms;
        send_client(deliver, a_position, (long)source, 0, ((long)root_x << 16) | (root_y & 0xFFFF), (long)stamp,
                    (long)a_copy);
        for (;;) {
            if (!next_event(&ev, deadline)) {
                printf("no-status\n");
                return 5;
            }
            check_selection_kept(&ev);
            if (ev.type == SelectionRequest) {
                if (!no_answer) answer_request(&ev.xselectionrequest);
                continue;
            }
            if (ev.type == ClientMessage && ev.xclient.message_type == a_status) break;
        }
        char action[256];
        accepted = (ev.xclient.data.l[1] & 1) != 0;
        printf("status accept=%d action=%s\n", accepted, atom_name((Atom)ev.xclient.data.l[4], action, sizeof action));
        fflush(stdout);
    }

    if (pause_before_drop) {
        printf("ready\n");
        fflush(stdout);
        char line[64];
        if (!fgets(line, sizeof line, stdin)) return 1;
    }

    if (leave || (!accepted && !drop_anyway)) {
        send_client(deliver, a_leave, (long)source, 0, 0, 0, 0);
        XSync(dpy, False);
        return leave ? 7 : 4;
    }

    struct timespec dropped;
    clock_gettime(CLOCK_MONOTONIC, &dropped);
    send_client(deliver, a_drop, (long)source, 0, (long)stamp, 0, 0);
    if (drop_twice) send_client(deliver, a_drop, (long)source, 0, (long)stamp, 0, 0);
    if (report_drop_time) {
        /* Printed after the send, so the message is not held up by it. */
        printf("drop-sent %lld\n", (long long)dropped.tv_sec * 1000000000LL + dropped.tv_nsec);
        fflush(stdout);
    }
    long deadline = now_ms() + timeout_ms;
    XEvent ev;
    for (int finished = 0;;) {
        if (!next_event(&ev, deadline)) {
            printf("no-finished\n");
            fflush(stdout);
            return 6;
        }
        check_selection_kept(&ev);
        next_piece(&ev);
        if (ev.type == SelectionRequest) {
            if (no_answer) {
                printf("request ignored\n");
                fflush(stdout);
            } else {
                answer_request(&ev.xselectionrequest);
            }
            continue;
        }
        if (ev.type != ClientMessage || ev.xclient.message_type != a_finished) continue;
        /* The action performed is named only when the finish names one: a
         * drop that was not accepted carries None. */
        char action[128] = "";
        if ((Atom)ev.xclient.data.l[2] != None) {
            char action_name[96];
            snprintf(action, sizeof action, " action=%s",
                     atom_name((Atom)ev.xclient.data.l[2], action_name, sizeof action_name));
        }
        printf("finished accepted=%ld%s\n", ev.xclient.data.l[1] & 1, action);
        fflush(stdout);
        if (++finished == (drop_twice ? 2 : 1)) break;
    }
    free(transfer.data);
    XDestroyWindow(dpy, source);
    XCloseDisplay(dpy);
    return 0;
}
