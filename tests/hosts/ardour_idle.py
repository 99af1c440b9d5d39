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
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCANNER_DIR = "/usr/lib/ardour7"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("plugin")
    parser.add_argument("--instances", type=int, default=8)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the insertions")
    parser.add_argument("--seconds", type=float, default=10.0, help="seconds timed")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="ardour-idle-")
    try:
        home, vst = os.path.join(work, "home"), os.path.join(work, "vst")
        os.makedirs(os.path.join(home, ".config", "ardour7"))
        os.makedirs(vst)
        plugin = os.path.join(vst, os.path.basename(args.plugin))
        shutil.copy(args.plugin, plugin)
        name = os.path.splitext(os.path.basename(plugin))[0]
        with open(os.path.join(home, ".config", "ardour7", "config"), "w") as config:
            config.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                         '    <Option name="plugin-path-lxvst" value="%s"/>\n  </Config>\n</Ardour>\n' % vst)
        past = time.time() - 10
        os.utime(plugin, (past, past))
        env = dict(os.environ, HOME=home)
        # The scanner names its cache by a hash of the path as given: give it absolute.
        subprocess.run([os.path.join(SCANNER_DIR, "ardour-vst-scanner"), "-f", plugin], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(env, LD_LIBRARY_PATH=SCANNER_DIR))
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
