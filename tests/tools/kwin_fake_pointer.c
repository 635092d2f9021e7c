/* A pointer for tests under KWin: it moves the compositor's pointer and
 * presses its buttons through the org_kde_kwin_fake_input protocol, as a
 * person's mouse would (KWin must run with
 * KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 to grant it). It keeps one
 * connection for its whole life, so a button held down stays down between
 * commands (a drag spans many of them).
 *
 * Commands on standard input, one a line; each is answered "ok" once the
 * compositor has processed it (a round trip), or "error TEXT":
 *   move X Y       the pointer to X,Y in the compositor's global space
 *   by DX DY       the pointer by DX,DY
 *   down | up      the left button pressed or released
 *   key CODE down|up   a key, by its evdev code
 * It ends when its standard input closes, releasing the button if held. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *fake;
static uint32_t fake_version;

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && fake == NULL) {
        fake_version = version < 4 ? version : 4;
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fake_version);
    }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static int answer(struct wl_display *display) {
    if (wl_display_roundtrip(display) < 0) {
        printf("error the compositor connection failed\n");
        fflush(stdout);
        return -1;
    }
    printf("ok\n");
    fflush(stdout);
    return 0;
}

int main(void) {
    struct wl_display *display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "kwin_fake_pointer: cannot connect to the Wayland display\n");
        return 2;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (fake == NULL) {
        fprintf(stderr, "kwin_fake_pointer: the compositor offers no org_kde_kwin_fake_input\n");
        wl_display_disconnect(display);
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fake, "Pathmoor tests", "drive the pointer in a test session");
    if (answer(display) < 0) return 4;  /* "ok": ready */

    int held = 0;
    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        double x, y;
        unsigned code;
        char state[8];
        if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
            if (fake_version < 3) {
                printf("error absolute motion needs version 3 of the protocol\n");
                fflush(stdout);
                continue;
            }
            org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if (sscanf(line, "by %lf %lf", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if (strcmp(line, "down\n") == 0 || strcmp(line, "up\n") == 0) {
            held = line[0] == 'd';
            org_kde_kwin_fake_input_button(fake, BTN_LEFT, held ? WL_POINTER_BUTTON_STATE_PRESSED
                                                                : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (sscanf(line, "key %u %7s", &code, state) == 2 && fake_version >= 4 &&
                   (strcmp(state, "down") == 0 || strcmp(state, "up") == 0)) {
            org_kde_kwin_fake_input_keyboard_key(fake, code, state[0] == 'd' ? 1 : 0);
        } else {
            printf("error unknown command\n");
            fflush(stdout);
            continue;
        }
        if (answer(display) < 0) return 4;
    }
    if (held) {
        org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        wl_display_roundtrip(display);
    }
    org_kde_kwin_fake_input_destroy(fake);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
