"""The claims of port_claims.py: a claimed port is the claimer's alone, a
port that something is bound to is passed over, and as the Windows tests'
emulator it hands the command ports that stay claimed while it runs.

usage: port_claims_check.py PORT_CLAIMS_PY"""

import os
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(sys.argv[1]))
sys.path.insert(0, HERE)
import port_claims  # noqa: E402
from runner import check  # noqa: E402

# Exit code 3 where the other process could claim every port it was given.
OTHER_CLAIM = ("import sys; sys.path.insert(0, sys.argv[1]); import port_claims; "
               "sys.exit(3 if all(port_claims.claim(int(p)) is not None for p in sys.argv[2:]) else 0)")


def another_process_claims(*ports):
    code = subprocess.run([sys.executable, "-c", OTHER_CLAIM, HERE, *map(str, ports)]).returncode
    check(code in (0, 3), f"the other process failed with {code}")
    return code == 3


def held_by_this_process():
    port = port_claims.free_port()
    check(port not in port_claims.ephemeral_range() and port > 1024 and port != 8765,
          f"port {port}")
    check(not another_process_claims(port), f"another process claimed {port}, held here")


def bound_port_passed_over():
    port = port_claims.free_port()
    os.close(port_claims._claims.pop())
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", port))
        check(not another_process_claims(port), f"{port} was claimed while bound")
    check(another_process_claims(port), f"{port} could not be claimed once free")


def emulator_hands_out_held_ports():
    listed = subprocess.run(
        [sys.executable, sys.argv[1], "3", sys.executable, "-c",
         "import os, subprocess, sys; ports = os.environ['TALVANE_TEST_PORTS'].split(','); "
         f"code = subprocess.run([sys.executable, '-c', {OTHER_CLAIM!r}, {HERE!r}, *ports]).returncode; "
         "print(','.join(ports), code)"],
        capture_output=True, text=True, check=True).stdout.split()
    ports = [int(port) for port in listed[0].split(",")]
    check(len(set(ports)) == 3, f"the emulator's ports {ports}")
    check(listed[1] == "0", f"{ports} could be claimed while the command ran")
    check(another_process_claims(*ports), f"{ports} stayed claimed after the command ended")


held_by_this_process()
bound_port_passed_over()
emulator_hands_out_held_ports()
print("port claims: passed")
