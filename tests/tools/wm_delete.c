/* Asks an X window to close the way a window manager does: a
 * WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
 *
 *   wm_delete WINDOW-ID
 *
 * Exit status: 0 sent, 1 bad usage, 2 no display. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wm_delete WINDOW-ID\n");
        return 1;
    }
    char *end;
    unsigned long id = strtoul(argv[1], &end, 0);
    if (*end != '\0' || id == 0) {
        fprintf(stderr, "wm_delete: bad window id %s\n", argv[1]);
        return 1;
    }
    Display *dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "wm_delete: cannot open the display\n");
        return 2;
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
