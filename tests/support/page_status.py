#!/usr/bin/python3
"""Prints, as JSON, what the accessibility bus reports of the live status
regions in the web page that process PID shows: for each, its text, its role
and its attributes (WebKit gives an ARIA live region's politeness as
"live"), in document order; waits until one shows up."""

import sys

from accessible_app import Atspi, nodes, print_found
from gi.repository import GLib


def text_of(node):
    try:
        text = node.get_text_iface()
        if text is not None:
            return text.get_text(0, text.get_character_count())
    except GLib.Error:
        pass
    return node.get_name() or ""


def attributes_of(node):
    try:
        return dict(node.get_attributes() or {})
    except GLib.Error:
        return {}


def live_regions(app):
    return [{"text": text_of(node), "role": node.get_role_name(), "attributes": attributes}
            for node, attributes in ((node, attributes_of(node)) for node in nodes(app))
            if node.get_role() == Atspi.Role.STATUS_BAR or "live" in attributes]


def main():
    return print_found(int(sys.argv[1]), live_regions, "no live region")


if __name__ == "__main__":
    sys.exit(main())
