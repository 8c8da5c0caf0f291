"""Runs termination_driver.exe under Wine and interrupts it as a console's
Ctrl+C would: Wine turns SIGINT into CTRL_C_EVENT for console programs. The
driver must hear of it as an exit request with STATUS_CONTROL_C_EXIT and end
through its own main thread, not be ended by the system's default handler.

usage: console_control_check.py EMULATOR... DRIVER"""

import signal
import subprocess
import sys

STATUS_CONTROL_C_EXIT = 0xC000013A


def main():
    command = sys.argv[1:]
    driver = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
    # Wine may print lines of its own before the driver's first one.
    before = []
    for line in driver.stdout:
        if line.decode(errors="replace").strip() == "ready":
            break
        before.append(line)
    else:
        code = driver.wait()
        sys.exit(f"the driver did not start: exit code {code}, output {b''.join(before)!r}")
    # The handler is in place once "ready" is printed; Wine needs no more.
    driver.send_signal(signal.SIGINT)
    try:
        rest = driver.communicate(timeout=60)[0].decode()
    except subprocess.TimeoutExpired:
        driver.kill()
        sys.exit("the driver did not end after Ctrl+C")
    expected = f"exit requested: {STATUS_CONTROL_C_EXIT}"
    if driver.returncode != 0 or expected not in rest:
        sys.exit(f"exit code {driver.returncode}, output {rest!r}; expected 0 and {expected!r}")
    print("console control: passed")


if __name__ == "__main__":
    main()
