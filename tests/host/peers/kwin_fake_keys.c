/* Presses keys through KWin's fake-input protocol, as a keyboard would:
 *   kwin_fake_keys CODE[+CODE...]
 * CODEs are evdev key codes (29 left Ctrl, 56 left Alt, 42 left Shift,
 * 24 O); they go down in order and up in reverse. KWin accepts the protocol
 * only from a program its desktop file allows
 * (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake = NULL;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: kwin_fake_keys CODE[+CODE...]\n");
        return 2;
    }
    uint32_t codes[8];
    int count = 0;
    for (char* part = strtok(argv[1], "+"); part && count < 8; part = strtok(NULL, "+"))
        codes[count++] = (uint32_t)strtoul(part, NULL, 10);
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin_fake_keys: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake) {
        fprintf(stderr, "kwin_fake_keys: the compositor offers no fake input (version 4) to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "kwin_fake_keys", "test key presses");
    wl_display_roundtrip(display);
    for (int i = 0; i < count; ++i) {
        org_kde_kwin_fake_input_keyboard_key(fake, codes[i], WL_KEYBOARD_KEY_STATE_PRESSED);
        wl_display_roundtrip(display);
        pause_ms(20);
    }
    for (int i = count - 1; i >= 0; --i) {
        org_kde_kwin_fake_input_keyboard_key(fake, codes[i], WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_roundtrip(display);
        pause_ms(20);
    }
    wl_display_disconnect(display);
    return 0;
}
