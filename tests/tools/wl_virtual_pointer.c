/* A pointer for Wayland compositors that have no input devices of their own
 * (a headless wlroots compositor): it creates a virtual pointer on the seat,
 * which gives the seat its pointer capability, and moves it as told. One
 * command a line on standard input, "ok" (or "error ...") a line back once
 * the compositor has handled it:
 *
 *   move X Y     the pointer to layout position X, Y (absolute motion)
 *   down         the left button is pressed
 *   up           the left button is released
 *
 * Usage: wl_virtual_pointer WIDTH HEIGHT (the layout's size, the extent of
 * absolute positions). It ends when its input closes.
 *
 * The protocol's two interfaces are described here by hand (the requests
 * this tool sends, in the protocol's order), so that building it needs only
 * libwayland-client. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#define BTN_LEFT 0x110

static const struct wl_interface *no_types[] = {NULL, NULL, NULL, NULL, NULL};

static const struct wl_message pointer_requests[] = {
    {"motion", "uff", no_types},
    {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},
    {"axis", "uuf", no_types},
    {"frame", "", no_types},
    {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types},
    {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
enum { MOTION_ABSOLUTE = 1, BUTTON = 2, FRAME = 4, DESTROY = 8 };

static const struct wl_interface virtual_pointer_interface = {
    "zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, NULL,
};

static const struct wl_interface *create_types[] = {&wl_seat_interface, &virtual_pointer_interface};
static const struct wl_message manager_requests[] = {
    {"create_virtual_pointer", "?on", create_types},
};
static const struct wl_interface manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, manager_requests, 0, NULL,
};

struct globals {
    struct wl_seat *seat;
    struct wl_proxy *manager;
};

static void global_added(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                         uint32_t version) {
    (void)version;
    struct globals *g = data;
    if (strcmp(interface, wl_seat_interface.name) == 0 && g->seat == NULL)
        g->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, manager_interface.name) == 0)
        g->manager = wl_registry_bind(registry, name, &manager_interface, 1);
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: wl_virtual_pointer WIDTH HEIGHT\n");
        return 1;
    }
    uint32_t width = (uint32_t)strtoul(argv[1], NULL, 10), height = (uint32_t)strtoul(argv[2], NULL, 10);
    struct wl_display *display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "wl_virtual_pointer: cannot connect to the compositor\n");
        return 1;
    }
    struct globals g = {NULL, NULL};
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &g);
    wl_display_roundtrip(display);
    if (g.manager == NULL) {
        fprintf(stderr, "wl_virtual_pointer: the compositor offers no virtual pointers\n");
        wl_display_disconnect(display);
        return 1;
    }
    struct wl_proxy *pointer = wl_proxy_marshal_flags(g.manager, 0, &virtual_pointer_interface, 1, 0, g.seat, NULL);
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("ready\n");
    fflush(stdout);

    char line[256];
    int status = 0;
    while (fgets(line, sizeof line, stdin) != NULL) {
        unsigned x, y;
        if (sscanf(line, "move %u %u", &x, &y) == 2) {
            wl_proxy_marshal_flags(pointer, MOTION_ABSOLUTE, NULL, 1, 0, now_ms(), x, y, width, height);
        } else if (strncmp(line, "down", 4) == 0 || strncmp(line, "up", 2) == 0) {
            uint32_t pressed = line[0] == 'd' ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
            wl_proxy_marshal_flags(pointer, BUTTON, NULL, 1, 0, now_ms(), BTN_LEFT, pressed);
        } else {
            printf("error unknown command\n");
            fflush(stdout);
            continue;
        }
        wl_proxy_marshal_flags(pointer, FRAME, NULL, 1, 0);
        if (wl_display_roundtrip(display) < 0) {
            status = 1;
            break;
        }
        printf("ok\n");
        fflush(stdout);
    }
    wl_proxy_marshal_flags(pointer, DESTROY, NULL, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
