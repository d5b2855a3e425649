"""Reads what a Wayland client's libwayland logged (WAYLAND_DEBUG=client) and
says whether its window is in a given state, so that a check presses a key only
once the window can take it, and knows when the window went away:

    wayland_log.py LOG focused     the window is configured and has the
                                   keyboard, and no menu is open
    wayland_log.py LOG active      focused, and Qt has made it its active
                                   window: Qt does that when the reply to the
                                   sync it asks for at the keyboard's arrival
                                   comes, and keys before it are not the
                                   active window's (the menu bar ignores them)
    wayland_log.py LOG menu-open   a menu (an xdg_popup) is configured and drawn
    wayland_log.py LOG pointed     the pointer is over the window
    wayland_log.py LOG closed      the window's toplevel is destroyed
    wayland_log.py LOG alt-released  the last key the window got is Alt let go

Exits 0 when it is, 1 when not. libwayland 1.21 names objects wl_surface@5,
later ones wl_surface#5; 1.23 puts the queue's name before events."""
import re
import sys

MESSAGE = re.compile(r"(-> )?([a-z_0-9]+)[@#](\d+)\.([a-z_0-9]+)\((.*)\)\s*$")
OBJECT = re.compile(r"([a-z_0-9]+)[@#](\d+)")


def state(lines):
    xdg_surface_of = {}       # xdg_surface id -> wl_surface id
    toplevel_surface = None   # the window's wl_surface
    toplevel = None
    toplevel_configured = toplevel_closed = False
    popups = {}               # xdg_popup id -> xdg_surface id, while it lives
    popup_configured = {}     # xdg_surface ids of popups whose configure was acked
    keyboard_on = None        # the surface that has the keyboard
    pointer_on = None         # the surface under the pointer
    last_key = None           # (key code, pressed) of the last key event
    sync_callbacks = set()    # wl_callback ids of the client's wl_display.sync
    awaiting_sync = False     # the window had the keyboard, no sync's reply since
    for line in lines:
        if "discarded" in line:
            continue
        match = MESSAGE.search(line)
        if not match:
            continue
        request, interface, ident, message, arguments = match.groups()
        objects = OBJECT.findall(arguments)
        if request:
            if interface == "wl_display" and message == "sync" and objects:
                sync_callbacks.add(objects[0][1])
            elif interface == "xdg_wm_base" and message == "get_xdg_surface" and len(objects) == 2:
                xdg_surface_of[objects[0][1]] = objects[1][1]
            elif interface == "xdg_surface" and message == "get_toplevel" and toplevel is None:
                toplevel = objects[0][1]
                toplevel_surface = xdg_surface_of.get(ident)
            elif interface == "xdg_surface" and message == "get_popup":
                popups[objects[0][1]] = ident
            elif interface == "xdg_surface" and message == "ack_configure":
                if toplevel_surface is not None and xdg_surface_of.get(ident) == toplevel_surface:
                    toplevel_configured = True
                if ident in popups.values():
                    popup_configured[ident] = True
            elif interface == "xdg_popup" and message == "destroy":
                popup_configured.pop(popups.pop(ident, None), None)
            elif interface == "xdg_toplevel" and message == "destroy" and ident == toplevel:
                toplevel_closed = True
        elif interface == "wl_keyboard" and message == "enter" and objects:
            keyboard_on = objects[0][1]
            awaiting_sync = keyboard_on == toplevel_surface
        elif interface == "wl_callback" and message == "done" and ident in sync_callbacks:
            awaiting_sync = False
        elif interface == "wl_keyboard" and message == "leave":
            keyboard_on = None
        elif interface == "wl_keyboard" and message == "key":
            fields = [field.strip() for field in arguments.split(",")]
            last_key = (fields[2], fields[3]) if len(fields) == 4 else None
        elif interface == "wl_pointer" and message == "enter" and objects:
            pointer_on = objects[0][1]
        elif interface == "wl_pointer" and message == "leave":
            pointer_on = None
    focused = (toplevel_configured and not toplevel_closed and not popups
               and keyboard_on is not None and keyboard_on == toplevel_surface)
    return {
        "focused": focused,
        "active": focused and not awaiting_sync,
        "menu-open": not toplevel_closed and any(popup_configured.values()) and keyboard_on is not None,
        "pointed": not toplevel_closed and pointer_on is not None and pointer_on == toplevel_surface,
        "closed": toplevel_closed,
        "alt-released": last_key == ("56", "0"),  # Linux's KEY_LEFTALT, released
    }


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in ("focused", "active", "menu-open", "pointed", "closed",
                                                "alt-released"):
        sys.exit(f"usage: {sys.argv[0]} LOG focused|active|menu-open|pointed|closed|alt-released")
    with open(sys.argv[1], errors="replace") as log:
        sys.exit(0 if state(log)[sys.argv[2]] else 1)
