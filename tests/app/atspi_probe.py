"""What a screen reader sees of one process, over the accessibility bus (AT-SPI, pyatspi).

  atspi_probe.py tree PID            the process's accessible tree as JSON: a list of nodes, each
                                     {"role", "name", "text", "states", "depth"}, depth first
  atspi_probe.py press PID NAME      runs the first action of the first node named NAME
  atspi_probe.py act PID NAME ACTION [SECONDS]
                                     runs the action called ACTION ("Press", "Toggle") of the
                                     first node named NAME that has one; with SECONDS, an action
                                     that has not returned by then exits with status 3
  atspi_probe.py where PID NAME [ROLE]  the screen rectangle "X Y WIDTH HEIGHT" of the first showing
                                     node named NAME (and of that ROLE)

It runs under the system's Python, which has pyatspi; the tests call it as a program."""

import json
import sys

import pyatspi
from gi.repository import GLib

STATES = {pyatspi.STATE_SHOWING: "showing", pyatspi.STATE_CHECKED: "checked",
          pyatspi.STATE_ENABLED: "enabled", pyatspi.STATE_SELECTED: "selected",
          pyatspi.STATE_FOCUSABLE: "focusable"}


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away while being listed
            continue
    return None


def walk(node, depth=0):
    yield node, depth
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except GLib.GError:  # a window that closed while it was read
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)


def describe(node, depth):
    text = None
    try:
        t = node.queryText()
        text = t.getText(0, t.characterCount)
    except NotImplementedError:
        pass
    state = node.getState()
    return {"role": node.getRoleName(), "name": node.name, "text": text, "depth": depth,
            "states": sorted(n for s, n in STATES.items() if state.contains(s))}


def run_action(action, index, seconds):
    """Runs the action; with a time limit, one that has not returned by then is reported (the
    program is still inside the reader's call: a modal loop run in it, say)."""
    if seconds:
        limit = int(float(seconds[0]) * 1000)
        pyatspi.setTimeout(limit, limit)
    try:
        action.doAction(index)
    except GLib.GError as error:
        if not seconds or not any(s in str(error) for s in ("imeout", "NoReply", "hung")):
            raise
        print("the action had not returned after %s s (%s)" % (seconds[0], error))
        return 3
    return 0


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    # A busy machine answers slowly.
    pyatspi.setTimeout(15000, 30000)
    app = application(pid)
    if app is None:
        print("[]" if command == "tree" else "no such application")
        return 0 if command == "tree" else 1
    if command == "tree":
        print(json.dumps([describe(n, d) for n, d in walk(app)], ensure_ascii=False))
        return 0
    if command == "press":
        for node, _ in walk(app):
            if node.name == sys.argv[3]:
                node.queryAction().doAction(0)
                return 0
        print("no node named " + sys.argv[3])
        return 1
    if command == "act":
        offered = []
        for node, _ in walk(app):
            if node.name != sys.argv[3]:
                continue
            try:
                action = node.queryAction()
            except NotImplementedError:
                continue
            names = [action.getName(i) for i in range(action.nActions)]
            if sys.argv[4] in names:
                return run_action(action, names.index(sys.argv[4]), sys.argv[5:])

            offered += names
        print("no node named %s with the action %s (offered: %s)"
              % (sys.argv[3], sys.argv[4], ", ".join(offered) or "none"))
        return 1
    if command == "where":
        for node, _ in walk(app):
            # (A role after the name picks among nodes of one name.)
            if (node.name == sys.argv[3] and node.getState().contains(pyatspi.STATE_SHOWING)
                    and (len(sys.argv) < 5 or node.getRoleName() == sys.argv[4])):
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(box.x, box.y, box.width, box.height)
                return 0
        print("no showing node named " + sys.argv[3])
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main())
