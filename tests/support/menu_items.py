#!/usr/bin/python3
"""Prints, as JSON, the names of the menu items that process PID shows right
now, in menu order, as the accessibility bus reports them."""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def showing_items(node, found):
    role = node.get_role()
    if role in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM,
                Atspi.Role.SEPARATOR) and node.get_state_set().contains(Atspi.StateType.SHOWING):
        found.append(node.get_name() if role != Atspi.Role.SEPARATOR else "<separator>")
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            showing_items(child, found)
    return found


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + 15
    while True:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                items = showing_items(app, [])
                if items:
                    print(json.dumps(items))
                    return 0
        if time.monotonic() > deadline:
            print("no showing menu items", file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
