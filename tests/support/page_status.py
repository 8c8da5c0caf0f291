#!/usr/bin/python3
"""Prints, as JSON, what the accessibility bus reports of the live status
regions in the web page that process PID shows: for each, its text, its role
and its attributes (WebKit gives an ARIA live region's politeness as
"live"), in document order; waits until one shows up."""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def text_of(node):
    try:
        text = node.get_text_iface()
        if text is not None:
            return text.get_text(0, text.get_character_count())
    except gi.repository.GLib.Error:
        pass
    return node.get_name() or ""


def attributes_of(node):
    try:
        return dict(node.get_attributes() or {})
    except gi.repository.GLib.Error:
        return {}


def live_regions(node, found, depth=0):
    if depth > 40:
        return found
    attributes = attributes_of(node)
    if node.get_role() == Atspi.Role.STATUS_BAR or "live" in attributes:
        found.append({"text": text_of(node), "role": node.get_role_name(),
                      "attributes": attributes})
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            live_regions(child, found, depth + 1)
    return found


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + 15
    while True:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                regions = live_regions(app, [])
                if regions:
                    print(json.dumps(regions))
                    return 0
        if time.monotonic() > deadline:
            print("no live region", file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
