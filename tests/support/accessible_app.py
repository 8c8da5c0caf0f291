"""The accessible tree of one process as the accessibility bus reports it,
for the scripts that read what a window test cannot see in a screenshot
(menu_items.py, page_status.py)."""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def nodes(node):
    """`node` and every node below it, in document order."""
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from nodes(child)


def print_found(pid, find, missing, limit=15):
    """Prints, as JSON, what `find` gives for the accessible application of
    process `pid`, once that is not empty; `missing` on the standard error
    stream when it stays empty for `limit` seconds. The exit status."""
    deadline = time.monotonic() + limit
    while True:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                found = find(app)
                if found:
                    print(json.dumps(found))
                    return 0
        if time.monotonic() > deadline:
            print(missing, file=sys.stderr)
            return 1
        time.sleep(0.1)
