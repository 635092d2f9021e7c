/* Sends one client message to an X window, as another client might: for
 * tests that feed a program messages it must survive.
 *
 *   client_message WINDOW-ID TYPE [DATA...]
 *
 * TYPE is an atom name; each of up to five DATA words is a number (decimal
 * or 0x hex) or @NAME for an atom. Exit status: 0 sent, 1 bad usage, 2 no
 * display. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc < 3 || argc > 8) {
        fprintf(stderr, "usage: client_message WINDOW-ID TYPE [DATA...]\n");
        return 1;
    }
    char *end;
    unsigned long id = strtoul(argv[1], &end, 0);
    if (*end != '\0' || id == 0) {
        fprintf(stderr, "client_message: bad window id %s\n", argv[1]);
        return 1;
    }
    Display *dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "client_message: cannot open the display\n");
        return 2;
    }
    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window)id;
    e.xclient.message_type = XInternAtom(dpy, argv[2], False);
    e.xclient.format = 32;
    for (int i = 3; i < argc; ++i) {
        if (argv[i][0] == '@') {
            e.xclient.data.l[i - 3] = (long)XInternAtom(dpy, argv[i] + 1, False);
        } else {
            e.xclient.data.l[i - 3] = (long)strtoul(argv[i], &end, 0);
            if (*end != '\0') {
                fprintf(stderr, "client_message: bad data word %s\n", argv[i]);
                return 1;
            }
        }
    }
    XSendEvent(dpy, (Window)id, False, NoEventMask, &e);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
