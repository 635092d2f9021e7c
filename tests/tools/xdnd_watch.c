/* Watches the drag-and-drop conversation on an X display through the RECORD
 * extension, as a bystander: every event any client sends with SendEvent
 * (the XDND client messages and the selection's answers) and every
 * ConvertSelection and SetSelectionOwner request (a drag begins with its
 * source taking XdndSelection), one line each, flushed at once:
 *
 *   ready
 *   send CLIENT DEST ClientMessage TYPE WINDOW L0 L1 L2 L3 L4
 *   send CLIENT DEST SelectionNotify REQUESTOR SELECTION TARGET PROPERTY TIME
 *   convert CLIENT REQUESTOR SELECTION TARGET PROPERTY TIME
 *   own CLIENT OWNER SELECTION TIME
 *
 * CLIENT is the sender's resource base (which client spoke), windows and
 * numbers are hexadecimal, the longs are read as the 32 bits they are on
 * the wire, and atoms are given by name. A test reads these lines to wait
 * until a target has accepted a drag before it lets the button go, and to
 * see how a drop ended. Usage: xdnd_watch [DISPLAY]; it runs until killed
 * or until the display goes away. */
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Atom names come from a second connection: the recording connection may
 * make no other request while it records. */
static Display *names;

static int ignore_errors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

static uint32_t card32(const unsigned char *p, int swap) {
    if (swap) return (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void print_atom(uint32_t atom) {
    char *name = atom ? XGetAtomName(names, atom) : NULL;
    if (name) {
        printf(" %s", name);
        XFree(name);
    } else {
        printf(" 0x%x", (unsigned)atom);
    }
}

static void print_event(const unsigned char *ev, int swap) {
    int type = ev[0] & 0x7f;
    if (type == ClientMessage && ev[1] == 32) {
        printf(" ClientMessage");
        print_atom(card32(ev + 8, swap));
        printf(" 0x%x", (unsigned)card32(ev + 4, swap));
        for (int i = 0; i < 5; ++i) printf(" 0x%x", (unsigned)card32(ev + 12 + 4 * i, swap));
    } else if (type == SelectionNotify) {
        printf(" SelectionNotify 0x%x", (unsigned)card32(ev + 8, swap));
        print_atom(card32(ev + 12, swap));
        print_atom(card32(ev + 16, swap));
        print_atom(card32(ev + 20, swap));
        printf(" 0x%x", (unsigned)card32(ev + 4, swap));
    } else {
        printf(" event%d", type);
    }
}

static void on_data(XPointer closure, XRecordInterceptData *data) {
    (void)closure;
    if (data->category == XRecordStartOfData) {
        /* The server records from here on: nothing sent later is missed. */
        puts("ready");
        fflush(stdout);
    } else if (data->category == XRecordFromClient && data->data != NULL) {
        const unsigned char *req = data->data;
        int swap = data->client_swapped;
        if (req[0] == X_SendEvent && data->data_len * 4 >= 44) {
            printf("send 0x%lx 0x%x", (unsigned long)data->id_base, (unsigned)card32(req + 4, swap));
            print_event(req + 12, swap);
            putchar('\n');
        } else if (req[0] == X_ConvertSelection && data->data_len * 4 >= 24) {
            printf("convert 0x%lx 0x%x", (unsigned long)data->id_base, (unsigned)card32(req + 4, swap));
            print_atom(card32(req + 8, swap));
            print_atom(card32(req + 12, swap));
            print_atom(card32(req + 16, swap));
            printf(" 0x%x\n", (unsigned)card32(req + 20, swap));
        } else if (req[0] == X_SetSelectionOwner && data->data_len * 4 >= 16) {
            printf("own 0x%lx 0x%x", (unsigned long)data->id_base, (unsigned)card32(req + 4, swap));
            print_atom(card32(req + 8, swap));
            printf(" 0x%x\n", (unsigned)card32(req + 12, swap));
        }
        fflush(stdout);
    }
    XRecordFreeData(data);
}

int main(int argc, char **argv) {
    const char *name = argc > 1 ? argv[1] : NULL;
    Display *rec = XOpenDisplay(name);
    names = XOpenDisplay(name);
    if (rec == NULL || names == NULL) {
        fprintf(stderr, "xdnd_watch: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(names, &major, &minor)) {
        fprintf(stderr, "xdnd_watch: the display has no RECORD extension\n");
        return 1;
    }
    /* SetSelectionOwner (22) to SendEvent (25), ConvertSelection among them. */
    XRecordRange *range = XRecordAllocRange();
    if (range == NULL) return 1;
    range->core_requests.first = X_SetSelectionOwner;
    range->core_requests.last = X_SendEvent;
    XRecordClientSpec clients = XRecordAllClients;
    XRecordContext ctx = XRecordCreateContext(names, 0, &clients, 1, &range, 1);
    if (ctx == 0) {
        fprintf(stderr, "xdnd_watch: cannot create a recording context\n");
        return 1;
    }
    XSync(names, False);
    if (!XRecordEnableContext(rec, ctx, on_data, NULL)) {
        fprintf(stderr, "xdnd_watch: cannot enable the recording\n");
        return 1;
    }
    return 0;
}
