#!/usr/bin/env python3
"""The quit of the running application, as a person meets it.

Starts the real Mivo binary in self-host mode (offscreen, its own mivo-zuvaduv) in a fresh home
with a private session bus and an unlocked keyring, waits until its server answers and the
application has settled, then quits it with SIGTERM (the same quit as File > Quit) and measures
the time until the process has exited:

  running  the server answers (the peer: a quit with nothing to wait for)
  frozen   the server was stopped with SIGSTOP just before the quit (it accepts connections and
           never answers)

Each is run BENCH_RUNS times (3); the medians and their ratio are printed.
Usage: app_quit_bench.py MIVO MIVO_ZUVADUV
"""

import os
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from app_session import Session, child_named  # noqa: E402


class Rig:
    """A fresh home, a session bus and an unlocked keyring."""

    def __init__(self, work):
        self.home = os.path.join(work, "home")
        run = os.path.join(work, "run")
        os.makedirs(self.home)
        os.makedirs(run, mode=0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=run, QT_QPA_PLATFORM="offscreen",
                        LANG="C.UTF-8", MIVO_BACKEND_MODE="self_hosted", MIVO_AI_BRIDGE_PORT="0")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("DISPLAY", None)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.env["MIVO_PORT"] = str(self.port)
        self.session = Session(self.env)
        config = os.path.join(self.home, ".config", "Mivo")
        os.makedirs(config)
        with open(os.path.join(config, "Mivo.conf"), "w") as f:
            f.write("[General]\nbackend.modeChosen=true\nhasCompletedOnboarding=true\n"
                    "selfHost.didShowPairingNudge=true\nselfHost.embeddings=false\n")
        time.sleep(0.5)

    def answers(self):
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        try:
            with urllib.request.urlopen(f"https://127.0.0.1:{self.port}/v2/health", timeout=2,
                                        context=context) as reply:
                return b"ok" in reply.read()
        except OSError:
            return False

    def close(self):
        self.session.close()


def one_quit(rig, app, server_name, frozen):
    log = open(os.path.join(rig.home, "app.log"), "a")
    proc = subprocess.Popen([app], env=rig.env, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 120
    server = None
    while time.monotonic() < deadline and proc.poll() is None:
        server = server or child_named(proc.pid, server_name)
        if server and rig.answers():
            break
        time.sleep(0.2)
    if proc.poll() is not None or not server:
        raise SystemExit(f"app-quit: the application or its server did not start; see {log.name}")
    time.sleep(5)  # the launch's own requests settle
    if frozen:
        os.kill(server, signal.SIGSTOP)
    start = time.monotonic()
    os.kill(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    took = time.monotonic() - start
    if frozen:
        try:
            os.kill(server, signal.SIGCONT)
        except OSError:
            pass
    log.close()
    return took


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    app, server_bin = (os.path.abspath(p) for p in sys.argv[1:])
    runs = int(os.environ.get("BENCH_RUNS", "3"))
    for program in ("dbus-daemon", "gnome-keyring-daemon"):
        if not shutil.which(program):
            raise SystemExit(f"app-quit: {program} is missing (scripts/bootstrap --bench installs it)")
    work = tempfile.mkdtemp(prefix="app-quit-")
    rig = None
    name = os.path.basename(server_bin)
    try:
        rig = Rig(work)
        with open("/proc/loadavg") as f:
            load_before = f.read().split()[:3]
        running = [one_quit(rig, app, name, frozen=False) for _ in range(runs)]
        frozen = [one_quit(rig, app, name, frozen=True) for _ in range(runs)]
        with open("/proc/loadavg") as f:
            load_after = f.read().split()[:3]
    finally:
        if rig:
            rig.close()
        shutil.rmtree(work, ignore_errors=True)
    peer, measured = statistics.median(running), statistics.median(frozen)
    print(f"app-quit: SIGTERM to the exit of the Mivo binary (offscreen, its own server), median of {runs}")
    print(f"  machine load (1/5/15 min) before {' '.join(load_before)}, after {' '.join(load_after)}")
    print(f"  server answering (peer)  {peer:6.2f} s   runs {' '.join(f'{t:.2f}' for t in running)}")
    print(f"  server frozen (SIGSTOP)  {measured:6.2f} s   runs {' '.join(f'{t:.2f}' for t in frozen)}"
          f"   ratio {measured / peer:5.2f}x   goal < 2 s")


if __name__ == "__main__":
    main()
