/* Asks an X window to close the way a window manager does: a
 * WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. With --destroy it
 * destroys the window outright instead, as an X server does that ends its
 * windows before it drops its clients (XWayland when its compositor dies).
 *
 *   wm_delete [--destroy] WINDOW-ID
 *
 * Exit status: 0 sent, 1 bad usage, 2 no display. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    int destroy = argc == 3 && strcmp(argv[1], "--destroy") == 0;
    if (argc != 2 + destroy) {
        fprintf(stderr, "usage: wm_delete [--destroy] WINDOW-ID\n");
        return 1;
    }
    const char *arg = argv[1 + destroy];
    char *end;
    unsigned long id = strtoul(arg, &end, 0);
    if (*end != '\0' || id == 0) {
        fprintf(stderr, "wm_delete: bad window id %s\n", arg);
        return 1;
    }
    Display *dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "wm_delete: cannot open the display\n");
        return 2;
    }
    if (destroy) {
        XDestroyWindow(dpy, (Window)id);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        return 0;
    }
    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window)id;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, (Window)id, False, NoEventMask, &e);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
