"""What the Python test runners share: `check`, the second run of a window
test inside a D-Bus session of its own (`--inside`), and the report of a
case that failed, with what the programs it started printed."""

import os
import subprocess
import sys

from desktop import Desktop, Failure

# Of each program's output a failure report shows the end.
LOG_TAIL = 6000


def check(condition, message):
    if not condition:
        raise Failure(message)


def desktop_in_own_session(name, artifacts, inside, extra_arguments=(), name_inside=None):
    """The desktop that a case runs on. The first run (`inside` None) makes
    its folder and runs the runner again in a D-Bus session of its own, with
    `extra_arguments` and `--inside` and the folder, and never returns; that
    second run gets the desktop in the folder."""
    if not inside:
        desktop = Desktop(name, artifacts)
        desktop.in_own_session([sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:],
                                *extra_arguments, "--inside", desktop.root])
    return Desktop(name_inside or name, artifacts, root=inside)


def run_on(desktop, case, passed, logs):
    """Runs `case()`, then closes the desktop; the runner's exit code. On
    success it prints `passed`; on a failure what went wrong and the end of
    the output of each program named in `logs` that printed something."""
    try:
        case()
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        for name in logs:
            log = desktop.log_of(name)
            if log:
                print(f"--- {name} output\n{log[-LOG_TAIL:]}", file=sys.stderr)
        return 1
    finally:
        desktop.close()
    print(passed)
    return 0
