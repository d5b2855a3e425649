"""Small AT-SPI (pyatspi) helpers. Import only after Session.start() has put
DISPLAY / DBUS_SESSION_BUS_ADDRESS into os.environ."""
import time

import pyatspi

from harness import E2EError


def fresh(acc):
    """Drop libatspi's cached name/role/states/children for acc (and below) so
    the next read goes to the application."""
    try:
        acc.clear_cache()
    except Exception:
        pass
    return acc


def states(acc):
    return set(acc.getState().getStates())


def has_state(acc, st):
    return acc.getState().contains(st)


def walk(acc, prune_managed=True):
    """Depth-first walk. Children of objects that 'manage descendants' (item
    views: file lists, combo popup lists) are skipped unless prune_managed is
    False, since they can be large and are virtual."""
    yield acc
    try:
        if prune_managed and has_state(acc, pyatspi.STATE_MANAGES_DESCENDANTS):
            return
        children = list(acc)
    except Exception:
        return
    for c in children:
        if c is not None:
            yield from walk(c, prune_managed)


def find_all(root, role=None, name=None, showing=None, prune_managed=True):
    out = []
    for a in walk(root, prune_managed):
        try:
            if role is not None and a.getRole() != role:
                continue
            if name is not None and a.name != name:
                continue
            if showing is not None and has_state(a, pyatspi.STATE_SHOWING) != showing:
                continue
        except Exception:
            continue
        out.append(a)
    return out


def find_one(root, role, name=None, showing=None):
    hits = find_all(root, role, name, showing)
    if len(hits) != 1:
        raise E2EError(f"expected exactly one {pyatspi.Role(role).value_nick if hasattr(role, 'value_nick') else role}"
                       f" named {name!r}, found {len(hits)}")
    return hits[0]


# Set by the test to a callable that raises if the program under test died,
# so that waits fail at once instead of running into their timeout.
ALIVE_CHECK = None


def wait_for(fn, what, deadline, timeout=15, interval=0.05, actual=None):
    """Poll fn() until it returns a truthy value; return it. Exceptions from fn
    (e.g. object went away) count as 'not yet'. On timeout the message says
    what actual() returned, if given."""
    end = min(time.monotonic() + timeout, deadline.end)
    last_exc = None
    while True:
        try:
            v = fn()
            if v:
                return v
        except Exception as e:   # noqa: BLE001 - transient D-Bus errors while UI changes
            last_exc = e
        if ALIVE_CHECK is not None:
            ALIVE_CHECK()
        if time.monotonic() >= end:
            extra = f" (last error: {last_exc})" if last_exc else ""
            if actual is not None:
                try:
                    extra += f" (actual: {actual()!r})"
                except Exception as e:  # noqa: BLE001
                    extra += f" (actual: <{e}>)"
            raise E2EError(f"timed out after {timeout}s waiting for {what}{extra}")
        time.sleep(interval)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    fresh(desktop)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def toplevels(app):
    fresh(app)
    return [w for w in app if w is not None]


def toplevel(app, role, name):
    for w in toplevels(app):
        if w.getRole() == role and w.name == name and has_state(fresh(w), pyatspi.STATE_SHOWING):
            return w
    return None


def labelled_by(acc):
    """Names of the labels in acc's LABELLED_BY relation (Qt sets it from the
    QLabel buddy)."""
    out = []
    for rel in acc.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            out += [rel.getTarget(i).name for i in range(rel.getNTargets())]
    return out


def find_labelled(root, role, label):
    """The one widget of this role whose buddy label reads `label`. Needed for
    combo boxes: on Linux Qt names a QComboBox after its current text, not
    after its label."""
    hits = [a for a in find_all(root, role) if label in labelled_by(a)]
    if len(hits) != 1:
        raise E2EError(f"expected exactly one {role} labelled {label!r}, found {len(hits)}")
    return hits[0]


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, -1)


def center(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if e.width <= 0 or e.height <= 0:
        raise E2EError(f"{acc.name!r} has empty extents")
    return e.x + e.width // 2, e.y + e.height // 2


def dump(acc, indent=0, out=None, prune_managed=True):
    lines = out if out is not None else []
    try:
        sts = ",".join(s.value_nick for s in acc.getState().getStates())
        lines.append(f"{' ' * indent}{acc.getRoleName()} {acc.name!r} [{sts}]")
        if prune_managed and has_state(acc, pyatspi.STATE_MANAGES_DESCENDANTS):
            lines.append(f"{' ' * indent}  ... {acc.childCount} managed children")
            return lines
        for c in acc:
            if c is not None:
                dump(c, indent + 2, lines, prune_managed)
    except Exception as e:  # noqa: BLE001
        lines.append(f"{' ' * indent}<error {e}>")
    return lines
