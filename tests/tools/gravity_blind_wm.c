/* A minimal reparenting window manager for tests, of the kind that ignores
 * a window's gravity: it puts the frame's top left corner where the window
 * asked to be (on the map and on every move), draws a frame of fixed
 * extents around it, publishes them in _NET_FRAME_EXTENTS, a work area that
 * leaves a 40-pixel panel free at the bottom, and turns _NET_CLOSE_WINDOW
 * into WM_DELETE_WINDOW. With --moveresize it offers _NET_MOVERESIZE_WINDOW
 * and reads the gravity given there rightly (static: the window itself goes
 * to the place given), but ignores the moves a window asks for with a plain
 * configure request, as some managers do once a window is mapped. It runs
 * until it is killed.
 *
 *   gravity_blind_wm [--moveresize]
 *
 * Exit status: 1 another window manager runs, 2 no display. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

enum { LEFT = 3, RIGHT = 3, TOP = 22, BOTTOM = 3, PANEL = 40, MAX_CLIENTS = 64 };

static int other_wm;
static int on_error(Display *d, XErrorEvent *e) {
    (void)d;
    if (e->request_code == 2 /* X_ChangeWindowAttributes */ && e->error_code == BadAccess) other_wm = 1;
    return 0;
}

struct client {
    Window win, frame;
};
static struct client clients[MAX_CLIENTS];

static struct client *find(Window w) {
    for (int i = 0; i < MAX_CLIENTS; ++i)
        if (clients[i].win != None && (clients[i].win == w || clients[i].frame == w)) return &clients[i];
    return NULL;
}

static void set_cardinals(Display *d, Window w, const char *name, const long *v, int n) {
    XChangeProperty(d, w, XInternAtom(d, name, False), XA_CARDINAL, 32, PropModeReplace, (const unsigned char *)v, n);
}

/* Tells the client where it is on the root, as ICCCM asks after a move. */
static void notify_place(Display *d, struct client *c) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, c->frame, &a)) return;
    XWindowAttributes ca;
    if (!XGetWindowAttributes(d, c->win, &ca)) return;
    XEvent e = {0};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = c->win;
    e.xconfigure.window = c->win;
    e.xconfigure.x = a.x + LEFT;
    e.xconfigure.y = a.y + TOP;
    e.xconfigure.width = ca.width;
    e.xconfigure.height = ca.height;
    XSendEvent(d, c->win, False, StructureNotifyMask, &e);
}

static void manage(Display *d, Window root, Window w) {
    if (find(w) != NULL) return;
    struct client *c = NULL;
    for (int i = 0; i < MAX_CLIENTS && c == NULL; ++i)
        if (clients[i].win == None) c = &clients[i];
    XWindowAttributes a;
    if (c == NULL || !XGetWindowAttributes(d, w, &a)) {
        XMapWindow(d, w);
        return;
    }
    /* The misreading under test: the asked-for place is the frame's. */
    c->win = w;
    c->frame = XCreateSimpleWindow(d, root, a.x, a.y, a.width + LEFT + RIGHT, a.height + TOP + BOTTOM, 0, 0,
                                   0x336699);
    XSelectInput(d, c->frame, SubstructureRedirectMask | SubstructureNotifyMask);
    XAddToSaveSet(d, w);
    XReparentWindow(d, w, c->frame, LEFT, TOP);
    long ext[4] = {LEFT, RIGHT, TOP, BOTTOM};
    set_cardinals(d, w, "_NET_FRAME_EXTENTS", ext, 4);
    XMapWindow(d, w);
    XMapWindow(d, c->frame);
    notify_place(d, c);
}

static void unmanage(Display *d, Window w) {
    struct client *c = find(w);
    if (c == NULL || c->win != w) return;
    XDestroyWindow(d, c->frame);
    c->win = c->frame = None;
}

static void move_frame(Display *d, struct client *c, int x, int y) {
    XMoveWindow(d, c->frame, x, y);
    notify_place(d, c);
}

int main(int argc, char **argv) {
    int moveresize = argc > 1 && argv[1][0] == '-' && argv[1][1] == '-' && argv[1][2] == 'm';
    Display *d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "gravity_blind_wm: cannot open the display\n");
        return 2;
    }
    int screen = DefaultScreen(d);
    Window root = RootWindow(d, screen);
    XSetErrorHandler(on_error);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    if (other_wm) {
        fprintf(stderr, "gravity_blind_wm: another window manager runs\n");
        return 1;
    }

    Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    Atom wm_check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(d, root, wm_check, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
    XChangeProperty(d, check, wm_check, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
    Atom supported[] = {XInternAtom(d, "_NET_FRAME_EXTENTS", False), XInternAtom(d, "_NET_WORKAREA", False),
                        XInternAtom(d, "_NET_CURRENT_DESKTOP", False), XInternAtom(d, "_NET_CLOSE_WINDOW", False),
                        XInternAtom(d, "_NET_MOVERESIZE_WINDOW", False)};
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    (unsigned char *)supported, moveresize ? 5 : 4);
    long desktop = 0;
    set_cardinals(d, root, "_NET_CURRENT_DESKTOP", &desktop, 1);
    long area[4] = {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen) - PANEL};
    set_cardinals(d, root, "_NET_WORKAREA", area, 4);
    XSync(d, False);

    Atom close_window = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
    Atom moveresize_window = XInternAtom(d, "_NET_MOVERESIZE_WINDOW", False);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
        case MapRequest:
            manage(d, root, e.xmaprequest.window);
            break;
        case ConfigureRequest: {
            XConfigureRequestEvent *r = &e.xconfigurerequest;
            struct client *c = find(r->window);
            if (c != NULL && c->win == r->window) {
                XWindowAttributes fa;
                XGetWindowAttributes(d, c->frame, &fa);
                int x = (r->value_mask & CWX) && !moveresize ? r->x : fa.x;
                int y = (r->value_mask & CWY) && !moveresize ? r->y : fa.y;
                XWindowAttributes ca;
                XGetWindowAttributes(d, c->win, &ca);
                int w = (r->value_mask & CWWidth) ? r->width : ca.width;
                int h = (r->value_mask & CWHeight) ? r->height : ca.height;
                XMoveResizeWindow(d, c->frame, x, y, (unsigned)(w + LEFT + RIGHT), (unsigned)(h + TOP + BOTTOM));
                XResizeWindow(d, c->win, (unsigned)w, (unsigned)h);
                notify_place(d, c);
            } else {
                XWindowChanges ch = {r->x, r->y, r->width, r->height, r->border_width, r->above, r->detail};
                XConfigureWindow(d, r->window, (unsigned)r->value_mask, &ch);
            }
            break;
        }
        case UnmapNotify:
            if (e.xunmap.event != root) unmanage(d, e.xunmap.window);
            break;
        case DestroyNotify:
            unmanage(d, e.xdestroywindow.window);
            break;
        case ClientMessage:
            if (moveresize && e.xclient.message_type == moveresize_window && find(e.xclient.window) != NULL) {
                struct client *c = find(e.xclient.window);
                long flags = e.xclient.data.l[0];
                XWindowAttributes fa;
                XGetWindowAttributes(d, c->frame, &fa);
                int x = (flags & (1L << 8)) ? (int)e.xclient.data.l[1] : fa.x + LEFT;
                int y = (flags & (1L << 9)) ? (int)e.xclient.data.l[2] : fa.y + TOP;
                if ((flags & 0xff) == StaticGravity) move_frame(d, c, x - LEFT, y - TOP);
                else move_frame(d, c, x, y);  /* the same misreading as elsewhere */
            } else if (e.xclient.message_type == close_window && find(e.xclient.window) != NULL) {
                XEvent m = {0};
                m.xclient.type = ClientMessage;
                m.xclient.window = e.xclient.window;
                m.xclient.message_type = protocols;
                m.xclient.format = 32;
                m.xclient.data.l[0] = (long)delete_window;
                m.xclient.data.l[1] = CurrentTime;
                XSendEvent(d, e.xclient.window, False, NoEventMask, &m);
            }
            break;
        default:
            break;
        }
        XFlush(d);
    }
}
