/* Plays a window manager that frames a window and later moves the frame
 * without the synthetic ConfigureNotify that tells the window where it now
 * is on the screen (as weston does for XWayland windows):
 *
 *   silent_frame WINDOW-ID X Y
 *
 * It reparents the window into a frame window of its own at the screen's
 * top left, waits until the window has had the ReparentNotify, moves the
 * frame to X,Y, prints "moved" and waits until its standard input closes.
 * Then it ends, and the X server gives the window back to the root (it is in
 * the frame's save-set), so the window outlives it.
 *
 * Exit status: 0 done, 1 bad usage, 2 no display or no such window. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int failed;

static int on_error(Display *dpy, XErrorEvent *e) {
    (void)dpy;
    (void)e;
    failed = 1;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: silent_frame WINDOW-ID X Y\n");
        return 1;
    }
    char *end;
    Window win = strtoul(argv[1], &end, 0);
    if (*end != '\0' || win == 0) {
        fprintf(stderr, "silent_frame: bad window id %s\n", argv[1]);
        return 1;
    }
    int x = atoi(argv[2]), y = atoi(argv[3]);
    Display *dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "silent_frame: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(on_error);
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, win, &wa)) {
        fprintf(stderr, "silent_frame: no window %s\n", argv[1]);
        XCloseDisplay(dpy);
        return 2;
    }
    const int left = 6, top = 24;
    Window frame = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, (unsigned)wa.width + 2 * left,
                                       (unsigned)wa.height + top + left, 0, 0, 0x808080);
    XAddToSaveSet(dpy, win);
    XReparentWindow(dpy, win, frame, left, top);
    XMapWindow(dpy, frame);
    XSync(dpy, False);
    /* The window learns its place from the ReparentNotify; give it time to
     * read it before the frame moves away. */
    usleep(500 * 1000);
    XMoveWindow(dpy, frame, x, y);
    XSync(dpy, False);
    if (failed) {
        fprintf(stderr, "silent_frame: the server refused to frame window %s\n", argv[1]);
        XCloseDisplay(dpy);
        return 2;
    }
    printf("moved\n");
    fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    XCloseDisplay(dpy);
    return 0;
}
