"""Runs the icon generator afresh and compares its output with the committed
icon file, byte for byte.

Usage: check_generator.py GENERATOR COMMITTED_ICO
"""

import subprocess
import sys
import tempfile
from pathlib import Path


def main(generator, committed):
    with tempfile.TemporaryDirectory() as folder:
        fresh = Path(folder) / "icon.ico"
        subprocess.run([sys.executable, generator, str(fresh)], check=True)
        made = fresh.read_bytes()
    expected = Path(committed).read_bytes()
    if made == expected:
        return 0
    first = next((i for i, (a, b) in enumerate(zip(made, expected)) if a != b),
                 min(len(made), len(expected)))
    print(f"generated {len(made)} bytes, committed {len(expected)}; first difference at byte {first}")
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
