#!/usr/bin/python3
"""What untouched instances' workers cost in Ardour 7 while its engine runs.

usage: ardour_idle.py PLUGIN.so [--instances N] [--settle S] [--seconds S]

In a scratch folder with a HOME of its own (as ardour_export.py sets it up): lists a
copy of the VST plug-in in `plugin-path-lxvst`, scans it, and runs ardour_idle.lua
(ardour7-lua, Dummy backend, N tracks each with the plug-in, transport stopped), which
prints the CPU time of the threads the insertions started, per second of wall time.
Needs `ardour`.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from ardour_export import home_with_plugin

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("plugin")
    parser.add_argument("--instances", type=int, default=8)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the insertions")
    parser.add_argument("--seconds", type=float, default=10.0, help="seconds timed")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="ardour-idle-")
    try:
        env, name = home_with_plugin(work, args.plugin)
        result = subprocess.run(
            ["ardour7-lua", os.path.join(HERE, "ardour_idle.lua")], capture_output=True, text=True,
            env=dict(env, SESSION_DIR=os.path.join(work, "session"), PLUGIN_NAME=name,
                     INSTANCES=str(args.instances), SETTLE_SECONDS=str(args.settle),
                     MEASURE_SECONDS=str(args.seconds)))
        lines = [l for l in result.stdout.splitlines() if l.startswith(("threads started", "their CPU"))]
        if result.returncode != 0 or len(lines) != 2:
            raise SystemExit("ardour7-lua failed (%d):\n%s" % (result.returncode,
                                                               "\n".join(result.stdout.splitlines()[-15:])))
        print("\n".join(lines))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
