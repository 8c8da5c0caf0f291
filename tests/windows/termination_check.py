"""Runs termination_driver.exe under Wine and ends it as the system would,
expecting it to hear of that as an exit request and to end through its own
main thread, not be ended on the spot.

  termination_check.py console EMULATOR... DRIVER
      Wine turns SIGINT into a console's CTRL_C_EVENT; STATUS_CONTROL_C_EXIT
      is asked for.
  termination_check.py session PREFIX DRIVER
      `wineboot --end-session` sends the session's end to every top-level
      window, which needs an X display: an Xvfb of its own (one of :240 to
      :249) and a Wine prefix of its own, so that the shared server's desktop
      and tray stay on no display; exit code 0 is asked for."""

import fcntl
import os
import shutil
import signal
import subprocess
import sys

STATUS_CONTROL_C_EXIT = 0xC000013A
DISPLAYS = range(240, 250)
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def start_driver(command, env=None):
    driver = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
    ready = driver.stdout.readline().decode().strip()
    if ready != "ready":
        driver.kill()
        sys.exit(f"the driver did not start: {ready!r} {driver.stdout.read()!r}")
    return driver


def expect_exit_request(driver, code):
    try:
        rest = driver.communicate(timeout=30)[0].decode()
    except subprocess.TimeoutExpired:
        driver.kill()
        sys.exit("the driver did not end")
    expected = f"exit requested: {code}"
    if driver.returncode != 0 or expected not in rest:
        sys.exit(f"exit code {driver.returncode}, output {rest!r}; expected 0 and {expected!r}")


def console(command):
    # The handler is in place once "ready" is printed.
    driver = start_driver(command)
    driver.send_signal(signal.SIGINT)
    expect_exit_request(driver, STATUS_CONTROL_C_EXIT)


def own_display():
    for number in DISPLAYS:
        claim = open(f"/tmp/talvane-wine-session-display-{number}.lock", "w")
        try:
            fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            claim.close()
            continue
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", f":{number}", "-nolisten", "tcp", "-noreset",
                                   "-displayfd", str(write_end)], pass_fds=(write_end,),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        os.close(write_end)
        answer = b""
        while not answer.endswith(b"\n"):
            part = os.read(read_end, 16)
            if not part:
                break
            answer += part
        os.close(read_end)
        if answer.strip() == str(number).encode():
            return server, claim, f":{number}"
        server.wait()
        claim.close()
    sys.exit(f"no free display among :{DISPLAYS.start} to :{DISPLAYS.stop - 1}")


def session(prefix, driver_path):
    server, claim, display = own_display()
    env = dict(os.environ, DISPLAY=display, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d")
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)
    try:
        subprocess.run([WINESERVER, "-p"], check=True, **quiet)
        subprocess.run([WINE, "wineboot", "-i"], check=True, timeout=120, **quiet)
        # The hidden window is in place once "ready" is printed.
        driver = start_driver([WINE, driver_path], env=env)
        subprocess.run([WINE, "wineboot", "--end-session"], timeout=60, **quiet)
        expect_exit_request(driver, 0)
    finally:
        subprocess.run([WINESERVER, "-k"], **quiet)
        server.terminate()
        server.wait()
        claim.close()
        shutil.rmtree(prefix, ignore_errors=True)


def main():
    if sys.argv[1] == "console":
        console(sys.argv[2:])
    else:
        session(sys.argv[2], sys.argv[3])
    print(f"{sys.argv[1]}: passed")


if __name__ == "__main__":
    main()
