"""Loopback ports for the tests, claimed among them as tests/support/
free_port_linux.cpp claims them, so that the Python and the C++ tests
exclude one another: a port outside the range the system picks from for
port 0 and for the own end of an outgoing connection (read at run time),
above 1024 and never Vorn Main's 8765, whose file in one shared folder this
process holds locked with flock(2), with nothing bound to the port when it
was claimed.

As a program it runs a command with ports claimed for it, as the test
emulator of the Windows build (Windows code under Wine cannot take the locks
itself) and for the demo's stand-in:

    port_claims.py COUNT COMMAND...

claims COUNT ports, names them in TALVANE_TEST_PORTS ("p1,p2,...") and
runs COMMAND in its place, which keeps the locks for as long as it runs."""

import fcntl
import os
import random
import socket
import sys

FOLDER = "/tmp/talvane-test-ports"
PORTS = range(1025, 65536)
VORN_MAIN_PORT = 8765

# Open for as long as this process runs: each holds a claim.
_claims = []


def ephemeral_range():
    with open("/proc/sys/net/ipv4/ip_local_port_range") as numbers:
        first, last = (int(number) for number in numbers.read().split())
    return range(first, last + 1)


def nothing_bound_to(port):
    # Without SO_REUSEADDR a port with connections still in TIME_WAIT counts
    # as taken too: it served another test a moment ago.
    with socket.socket() as probe:
        try:
            probe.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


def claim(port):
    try:
        lock = os.open(os.path.join(FOLDER, str(port)), os.O_RDONLY | os.O_CREAT, 0o644)
    except OSError:
        return None
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        if nothing_bound_to(port):
            return lock
    except OSError:
        pass
    os.close(lock)
    return None


def free_port():
    """A loopback port of this process's own until it ends."""
    ephemeral = ephemeral_range()
    ports = [port for port in PORTS if port not in ephemeral and port != VORN_MAIN_PORT]
    os.makedirs(FOLDER, exist_ok=True)
    # A random start: a port that a test has just let go of is not handed out
    # again at once to a test that could meet what it left behind.
    start = random.randrange(len(ports)) if ports else 0
    for port in ports[start:] + ports[:start]:
        lock = claim(port)
        if lock is not None:
            _claims.append(lock)
            return port
    raise RuntimeError(f"no loopback port left to claim in {FOLDER}")


def main():
    count, command = int(sys.argv[1]), sys.argv[2:]
    ports = [free_port() for _ in range(count)]
    for lock in _claims:
        os.set_inheritable(lock, True)
    os.environ["TALVANE_TEST_PORTS"] = ",".join(str(port) for port in ports)
    os.execv(command[0], command)


if __name__ == "__main__":
    main()
