#!/usr/bin/env python3
"""Apply a VST 2.4 plug-in to a file in Audacity 3.2 (headless, under Xvfb), N times.

usage: audacity_apply.py PLUGIN.so IN.wav OUTDIR [--runs N] [--effect NAME]
                         [--chunk STATE.fxp] [--display :N] [--keep]

Each run imports IN.wav, selects all, applies the effect by its scripting command
(a fresh plug-in instance every time) and exports OUTDIR/run-K.wav (32-bit float),
then removes the track. With --chunk, the chunk of a .fxp preset (as
`tessary render ... --save-state FILE.fxp` writes it) is stored as the effect's
current settings in Audacity's pluginsettings.cfg before start-up, so the apply
uses it (Audacity ignores parameters given in the command for VST effects).

Everything lives in a scratch folder (HOME, config, temp, VST folder), removed
at the end unless --keep. Needs: audacity, xvfb (Debian packages).
"""
import argparse, base64, fcntl, os, select, shutil, signal, struct, subprocess, sys, tempfile, time


def log(*a):
    print("[audacity]", *a, flush=True)


class Cfg:
    """Minimal wxFileConfig reader/writer that keeps order."""

    def __init__(self, path):
        self.path = path
        self.sections = {"": []}
        self.order = [""]
        cur = ""
        if os.path.exists(path):
            for line in open(path, encoding="utf-8", errors="surrogateescape"):
                line = line.rstrip("\n")
                if line.startswith("[") and line.endswith("]"):
                    cur = line[1:-1]
                    if cur not in self.sections:
                        self.sections[cur] = []
                        self.order.append(cur)
                elif "=" in line:
                    k, v = line.split("=", 1)
                    self.sections[cur].append([k, v])

    def set(self, section, key, value):
        if section not in self.sections:
            self.sections[section] = []
            self.order.append(section)
        for kv in self.sections[section]:
            if kv[0] == key:
                kv[1] = value
                return
        self.sections[section].append([key, value])

    def drop(self, section):
        if section in self.sections:
            del self.sections[section]
            self.order.remove(section)

    def get(self, section, key, default=None):
        for k, v in self.sections.get(section, []):
            if k == key:
                return v
        return default

    def save(self):
        with open(self.path, "w", encoding="utf-8", errors="surrogateescape") as f:
            for s in self.order:
                if s:
                    f.write("[%s]\n" % s)
                for k, v in self.sections[s]:
                    f.write("%s=%s\n" % (k, v))


class Pipe:
    """The client end of mod-script-pipe. Opens the write end without blocking, so a
    pipe nobody serves (re-created by Audacity's plug-in scan child) is noticed."""

    def __init__(self, uid, timeout=30):
        self.to_path = "/tmp/audacity_script_pipe.to.%d" % uid
        self.from_path = "/tmp/audacity_script_pipe.from.%d" % uid
        deadline = time.time() + timeout
        fd = None
        while fd is None:
            try:
                fd = os.open(self.to_path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                if time.time() > deadline:
                    raise RuntimeError("nobody serves the script pipe")
                time.sleep(0.3)
        fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
        self.to = os.fdopen(fd, "w")
        self.fr = os.open(self.from_path, os.O_RDONLY | os.O_NONBLOCK)
        self.buf = b""

    def send(self, cmd, timeout=300):
        self.to.write(cmd + "\n")
        self.to.flush()
        deadline = time.time() + timeout
        while b"\n\n" not in self.buf:
            left = deadline - time.time()
            if left <= 0:
                return None
            r, _, _ = select.select([self.fr], [], [], left)
            if r:
                chunk = os.read(self.fr, 65536)
                if chunk:
                    self.buf += chunk
                else:
                    time.sleep(0.05)
        reply, self.buf = self.buf.split(b"\n\n", 1)
        return reply.decode(errors="replace")

    def close(self):
        self.to.close()
        os.close(self.fr)


def fxp_chunk(path):
    data = open(path, "rb").read()
    if data[:4] != b"CcnK" or data[8:12] != b"FPCh":
        raise SystemExit("%s: not a chunk preset (CcnK/FPCh)" % path)
    size = struct.unpack(">i", data[56:60])[0]
    return data[60:60 + size]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("plugin")
    ap.add_argument("input")
    ap.add_argument("outdir")
    ap.add_argument("--runs", type=int, default=4)
    ap.add_argument("--effect", default="Tessary")
    ap.add_argument("--chunk", help=".fxp chunk preset to use as the effect's current settings")
    ap.add_argument("--display", default=":%d" % (60 + os.getpid() % 30))
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()

    plugin = os.path.abspath(a.plugin)
    inp = os.path.abspath(a.input)
    outdir = os.path.abspath(a.outdir)
    os.makedirs(outdir, exist_ok=True)
    uid = os.getuid()
    for p in ("/tmp/audacity_script_pipe.to.%d" % uid, "/tmp/audacity_script_pipe.from.%d" % uid):
        if os.path.exists(p):
            log("warning: %s exists (another Audacity of this user running?)" % p)

    scratch = tempfile.mkdtemp(prefix="tessary-audacity-")
    home = os.path.join(scratch, "home")
    cfgdir = os.path.join(home, ".config", "audacity")
    vstdir = os.path.join(scratch, "vst", "Tessary")
    tmpdir = os.path.join(scratch, "tmp")
    for d in (cfgdir, vstdir, tmpdir):
        os.makedirs(d)
    shutil.copy2(plugin, vstdir)
    side = os.path.join(os.path.dirname(plugin), "plugin.json")
    if os.path.exists(side):
        shutil.copy2(side, vstdir)
    env = dict(os.environ, HOME=home, DISPLAY=a.display, VST_PATH=os.path.join(scratch, "vst"))
    env.pop("LXVST_PATH", None)

    procs = []

    def stop(p, name):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        log("%s stopped (pid %d)" % (name, p.pid))

    xvfb = subprocess.Popen(["Xvfb", a.display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(scratch, "xvfb.log"), "w"))
    procs.append((xvfb, "Xvfb"))
    time.sleep(1.5)
    rc = 1
    try:
        aud_log = open(os.path.join(scratch, "audacity.log"), "w")

        def start():
            p = subprocess.Popen(["audacity"], cwd=home, env=env, stdout=aud_log, stderr=subprocess.STDOUT,
                                 start_new_session=True)
            return p

        # 1. first start: Audacity writes its config and scans the plug-in (scripting off).
        cfg_path = os.path.join(cfgdir, "audacity.cfg")
        p = start()
        t0 = time.time()
        reg_path = os.path.join(cfgdir, "pluginregistry.cfg")
        while time.time() - t0 < 90:
            time.sleep(1)
            if os.path.exists(reg_path) and "Path=" + os.path.join(vstdir, os.path.basename(plugin)) in \
                    open(reg_path, errors="replace").read() and os.path.exists(cfg_path):
                time.sleep(3)
                break
        stop(p, "audacity (scan)")
        reg = open(reg_path, errors="replace").read()
        sec = [s for s in reg.split("\n[") if "Path=" + os.path.join(vstdir, os.path.basename(plugin)) in s]
        if not sec:
            raise RuntimeError("plug-in not in Audacity's registry after the scan")
        sec = sec[0]
        log("registry: " + " ".join(l for l in sec.splitlines() if l.split("=")[0] in ("Name", "Valid", "Enabled")))
        reg_key = sec.split("]")[0].split("pluginregistry/Effect/", 1)[1]

        # 2. config: scripting on, no splash, own temp folder, float WAV, no recovery.
        cfg = Cfg(cfg_path)
        mod = "/usr/lib/audacity/modules/mod-script-pipe.so"
        cfg.set("Module", "mod-script-pipe", "1")
        cfg.set("ModulePath", "mod-script-pipe", mod)
        cfg.set("ModuleDateTime", "mod-script-pipe",
                time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.path.getmtime(mod))))
        cfg.set("GUI", "ShowSplashScreen", "0")
        cfg.set("Directories", "TempDir", tmpdir)
        cfg.set("FileFormats", "ExportFormat_SF1", str(0x10000 | 6))   # WAV, 32-bit float
        cfg.set("FileFormats/ExportFormat_SF1_Type", "WAV_10000", "6")
        cfg.drop("ActiveProjects")
        cfg.save()
        shutil.rmtree(tmpdir)
        os.makedirs(tmpdir)

        if a.chunk:
            chunk = fxp_chunk(a.chunk)
            data = open(a.chunk, "rb").read()
            uniq = struct.unpack(">i", data[16:20])[0]
            ver = struct.unpack(">i", data[20:24])[0]
            nparams = struct.unpack(">i", data[24:28])[0]
            ps = Cfg(os.path.join(cfgdir, "pluginsettings.cfg"))
            grp = "pluginsettings/%s/private/CurrentSettings" % reg_key
            ps.set(grp, "UniqueID", str(uniq))
            ps.set(grp, "Version", str(ver))
            ps.set(grp, "Elements", str(nparams))
            ps.set(grp, "Chunk", base64.b64encode(chunk).decode())
            ps.save()
            log("current settings: chunk of %d bytes from %s (id %d, version %d, %d params)"
                % (len(chunk), os.path.basename(a.chunk), uniq, ver, nparams))

        # 3. second start: scripting.
        pipe = None
        for attempt in range(3):
            p = start()
            try:
                time.sleep(3)
                pipe = Pipe(uid)
                for i in range(30):
                    if pipe.send("Message: Text=hello", timeout=2) is not None:
                        break
                else:
                    raise RuntimeError("Audacity does not answer on the script pipe")
                procs.append((p, "audacity"))
                break
            except RuntimeError as e:
                log("start %d: %s; restarting Audacity" % (attempt + 1, e))
                if pipe:
                    pipe.close()
                    pipe = None
                stop(p, "audacity")
        if pipe is None:
            raise RuntimeError("no script pipe after three starts")
        ok = True
        for k in range(1, a.runs + 1):
            out = os.path.join(outdir, "run-%d.wav" % k)
            if os.path.exists(out):
                os.remove(out)
            for cmd in ("Import2: Filename=\"%s\"" % inp, "SelectAll:"):
                r = pipe.send(cmd)
                if r is None or "finished: OK" not in r:
                    raise RuntimeError("%s -> %r" % (cmd, r))
            t = time.time()
            r = pipe.send("%s:" % a.effect)
            dt = time.time() - t
            log("run %d: %s: %s in %.2f s" % (k, a.effect, (r or "no answer").strip().splitlines()[-1], dt))
            if r is None or "finished: OK" not in r:
                ok = False
            r = pipe.send("Export2: Filename=\"%s\" NumChannels=2" % out)
            if r is None or "finished: OK" not in r:
                raise RuntimeError("export -> %r" % r)
            pipe.send("SelectAll:")
            pipe.send("RemoveTracks:")
            log("run %d: exported %s" % (k, out))
        ps = os.path.join(cfgdir, "pluginsettings.cfg")
        if os.path.exists(ps):
            shutil.copy2(ps, os.path.join(outdir, "pluginsettings.cfg"))
        pipe.close()
        rc = 0 if ok else 1
    finally:
        for pr, name in reversed(procs):
            stop(pr, name)
        try:
            aud_log.close()
            shutil.copy2(os.path.join(scratch, "audacity.log"), os.path.join(outdir, "audacity.log"))
        except Exception:
            pass
        if a.keep:
            log("scratch kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return rc


if __name__ == "__main__":
    sys.exit(main())
