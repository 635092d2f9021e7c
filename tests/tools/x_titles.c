/* Lists the top-level windows of an X display with their titles, for the
 * terminal matrix: one line per child of the root window,
 *   ID STATE WM_NAME-TYPE WM_NAME-HEX NET_WM_NAME-HEX
 * STATE is "viewable" or "hidden"; an absent property prints "-" (its type
 * too). The names are given as hexadecimal bytes, so the reader sees exactly
 * what the terminal stored. Usage: x_titles DISPLAY */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static int ignore_errors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

/* Prints the property's type and bytes, or "- -". */
static void print_property(Display *d, Window w, Atom prop) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = NULL;
    if (XGetWindowProperty(d, w, prop, 0, 65536, False, AnyPropertyType, &type, &format, &n, &after, &data) !=
            Success ||
        type == None || format != 8) {
        fputs(" - -", stdout);
    } else {
        char *name = XGetAtomName(d, type);
        printf(" %s ", name ? name : "?");
        if (name) XFree(name);
        if (n == 0) fputs("=", stdout); /* present and empty */
        for (unsigned long i = 0; i < n; ++i) printf("%02x", data[i]);
    }
    if (data) XFree(data);
}

int main(int argc, char **argv) {
    Display *d = XOpenDisplay(argc > 1 ? argv[1] : NULL);
    if (d == NULL) {
        fprintf(stderr, "x_titles: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Window root = DefaultRootWindow(d), parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 1;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, children[i], &attrs)) continue; /* gone meanwhile */
        printf("0x%lx %s", children[i], attrs.map_state == IsViewable ? "viewable" : "hidden");
        print_property(d, children[i], XA_WM_NAME);
        print_property(d, children[i], net_wm_name);
        putchar('\n');
    }
    if (children) XFree(children);
    XCloseDisplay(d);
    return 0;
}
