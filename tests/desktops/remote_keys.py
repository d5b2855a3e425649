"""Keys for a headless mutter, from the virtual keyboard of a remote desktop
session (org.gnome.Mutter.RemoteDesktop). mutter ends a session when the D-Bus
client that made it goes, so this one stays: it prints "ready" once the
session runs, then reads lines "KEYSYM press|release" and answers each with
"ok" once mutter took it."""
import sys
import time

from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter.RemoteDesktop"

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
# mutter takes its name on the bus a moment after its Wayland socket is up.
deadline = time.monotonic() + 30
while not bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                        GLib.Variant("(s)", (MUTTER,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 10000,
                        None).unpack()[0]:
    if time.monotonic() > deadline:
        sys.exit(f"{MUTTER} did not come on the bus within 30 s")
    time.sleep(0.1)


def call(path, interface, method, arguments=None, reply=None):
    return bus.call_sync(MUTTER, path, interface, method, arguments, reply, Gio.DBusCallFlags.NONE, 10000, None)


session = call("/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession", None, GLib.VariantType("(o)")).unpack()[0]
call(session, MUTTER + ".Session", "Start")


def key(keysym, pressed):
    call(session, MUTTER + ".Session", "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))


# mutter makes the virtual keyboard, and gives its seat a keyboard, at its first
# key: Shift, before any window is there to take it.
key(0xffe1, True)
key(0xffe1, False)
print("ready", flush=True)
for line in sys.stdin:
    keysym, state = line.split()
    key(int(keysym, 0), state == "press")
    print("ok", flush=True)
