/* Measures how long a program takes from its start to its first painted
 * window: it starts the program, waits for a top-level window of that
 * process to be mapped, and reads one pel near the window's lower right
 * corner until it has the expected colour. Then it closes the window
 * (WM_DELETE_WINDOW) and waits for the program to end.
 *
 *   first_paint RUNS RRGGBB PROGRAM [ARGS...]
 *
 * Prints one line per run ("run N: T ms") and then "median: T ms". */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static long window_pid(Display *d, Window w) {
    Atom type;
    int format;
    unsigned long n, rest;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &n, &rest, &data) == Success &&
        data != NULL && n == 1)
        pid = (long)*(unsigned long *)data;
    if (data) XFree(data);
    return pid;
}

static int cmp(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: first_paint RUNS RRGGBB PROGRAM [ARGS...]\n");
        return 1;
    }
    int runs = atoi(argv[1]);
    unsigned long want = strtoul(argv[2], NULL, 16);
    Display *d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "first_paint: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    double *times = calloc((size_t)runs, sizeof *times);
    for (int r = 0; r < runs; ++r) {
        XSync(d, True);
        pid_t pid;
        double t0 = now_ms();
        if (posix_spawn(&pid, argv[3], NULL, NULL, argv + 3, environ) != 0) {
            perror("first_paint: spawn");
            return 1;
        }
        Window target = 0;
        double t1 = 0;
        while (t1 == 0 && now_ms() - t0 < 10000) {
            if (target == 0) {
                while (XPending(d)) {
                    XEvent e;
                    XNextEvent(d, &e);
                    if (e.type == MapNotify && window_pid(d, e.xmap.window) == pid) target = e.xmap.window;
                }
                if (target == 0) {
                    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
                    poll(&p, 1, 5);
                    continue;
                }
            }
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, target, &a)) break;
            XImage *img = XGetImage(d, target, a.width - 2, a.height - 2, 1, 1, AllPlanes, ZPixmap);
            if (img != NULL) {
                unsigned long px = XGetPixel(img, 0, 0) & 0xFFFFFF;
                XDestroyImage(img);
                if (px == want) {
                    t1 = now_ms();
                    break;
                }
            }
            usleep(500);
        }
        if (t1 == 0) {
            fprintf(stderr, "first_paint: run %d: no painted window\n", r + 1);
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
            return 3;
        }
        times[r] = t1 - t0;
        printf("run %d: %.1f ms\n", r + 1, times[r]);
        XEvent e = {0};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)del;
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
        for (int i = 0; i < 500 && waitpid(pid, NULL, WNOHANG) == 0; ++i) usleep(10000);
        if (waitpid(pid, NULL, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
    }
    qsort(times, (size_t)runs, sizeof *times, cmp);
    printf("median: %.1f ms\n", times[runs / 2]);
    free(times);
    XCloseDisplay(d);
    return 0;
}
