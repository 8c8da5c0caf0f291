#!/usr/bin/python3
"""Prints, as JSON, the names of the menu items that process PID shows right
now, in menu order, as the accessibility bus reports them."""

import sys

from accessible_app import Atspi, nodes, print_found


def showing_items(app):
    found = []
    for node in nodes(app):
        role = node.get_role()
        if role in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM,
                    Atspi.Role.SEPARATOR) and node.get_state_set().contains(Atspi.StateType.SHOWING):
            found.append(node.get_name() if role != Atspi.Role.SEPARATOR else "<separator>")
    return found


def main():
    return print_found(int(sys.argv[1]), showing_items, "no showing menu items")


if __name__ == "__main__":
    sys.exit(main())
