#!/usr/bin/env python3
"""The running application over a large library, as a person runs it.

Starts the real Mivo binary in self-host mode (its own mivo-zuvaduv over a seeded data folder) on
a virtual X display with software OpenGL, in a fresh home with a private session bus and an
unlocked keyring, and reads what a person would see from the application's frame trace (the
"mivo.Frames" category: one line per rendered frame whose content changed) and from /proc:

  cold   an empty cache: time until every save is in the application's cache file, resident
         memory at 60 s and its peak (VmHWM), CPU of the application and its server over 30 s
         once the load is done
  warm   the cache the cold run left: time to the first frame that shows rows, time to the first
         frame that holds every save, resident memory at 60 s and the peak, CPU over 30 s
  search the cache again, the window opening to Your Saves (onboarding done): time to its first
         rows, then "ramen tokyo train" typed into its search field a key at a time (xdotool,
         at the field's place in the 1440x900 screen): from each key to the first frame showing
         that text's filtered rows, the last key's and the slowest key's
  floor  the same saves read by one SQLite statement and decoded into plain C++ records (the
         server's store file for cold, the application's cache file for warm and search; for a
         key, one pass of the same text over those records), by library_load_bench in the same run

Cold is the worst case (every save crosses the network once); warm is the typical start.
Usage: app_library_bench.py MIVO MIVO_ZUVADUV LIBRARY_LOAD_BENCH
Environment: BENCH_LIBRARY_SIZE (100000), BENCH_LIBRARY_CACHE (a folder where a seeded data folder
is kept for later runs; seeding 100,000 saves takes minutes), BENCH_TIMEOUT (seconds a run may
take to load, 600), BENCH_HEAPTRACK (a folder: each start of the application runs under heaptrack,
its profile there; its figures are then not comparable).
"""

import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

FRAME = re.compile(r'frame t=([0-9.]+) saves=(\d+) rows=(\d+) query="(.*)"')


def status_mib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def child_named(pid, name):
    for child in children(pid):
        try:
            with open(f"/proc/{child}/comm") as f:
                if f.read().strip() == name[:15]:
                    return child
        except OSError:
            pass
    return None


_cache_files = {}


def cache_file(home):
    """The application's cache file under `home`, looked for until it exists, then remembered."""
    if home not in _cache_files:
        for root, _, files in os.walk(os.path.join(home, ".local", "share")):
            if "mivo-v2.sqlite" in files:
                _cache_files[home] = os.path.join(root, "mivo-v2.sqlite")
                break
    return _cache_files.get(home)


def cached_count(home):
    path = cache_file(home)
    if not path:
        return None, 0
    try:
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=1)
        try:
            return path, db.execute("SELECT count(*) FROM cached_bookmarks").fetchone()[0]
        finally:
            db.close()
    except sqlite3.Error:
        return path, 0


class Rig:
    """A fresh home, a virtual display, a session bus and an unlocked keyring."""

    def __init__(self, work):
        self.home = os.path.join(work, "home")
        self.run = os.path.join(work, "run")
        os.makedirs(self.home)
        os.makedirs(self.run, mode=0o700)
        self.display = f":{90 + os.getpid() % 100}"
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=self.run, DISPLAY=self.display,
                        QT_QPA_PLATFORM="xcb", LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8",
                        MIVO_BACKEND_MODE="self_hosted", QT_LOGGING_RULES="mivo.Frames.debug=true")
        self.env.pop("WAYLAND_DISPLAY", None)
        with socket.socket() as probe:  # a free port for the server, away from other runs'
            probe.bind(("127.0.0.1", 0))
            self.env["MIVO_PORT"] = str(probe.getsockname()[1])
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"], self.bus_pid = bus[0], int(bus[1])
        keyring = subprocess.run(["gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"],
                                 input="bench", env=self.env, capture_output=True, text=True)
        self.keyring_pid = None
        for line in keyring.stdout.splitlines():
            if line.startswith("GNOME_KEYRING_PID="):
                self.keyring_pid = int(line.split("=", 1)[1])
        time.sleep(0.5)

    def close(self):
        for pid in (self.keyring_pid, self.bus_pid):
            if pid:
                try:
                    os.kill(pid, signal.SIGTERM)
                except OSError:
                    pass
        self.xvfb.terminate()
        self.xvfb.wait()


def run_app(rig, app, server_name, size, timeout, cold):
    """One start of the application; returns its figures."""
    log_path = os.path.join(rig.home, f"app-{'cold' if cold else 'warm'}.log")
    log = open(log_path, "w")
    start = time.monotonic() * 1000.0
    command = [app]
    profiles = os.environ.get("BENCH_HEAPTRACK")
    if profiles:
        command = ["heaptrack", "-o", os.path.join(os.path.abspath(profiles), f"app-{'cold' if cold else 'warm'}")] + command
    proc = subprocess.Popen(command, env=rig.env, stdout=log, stderr=subprocess.STDOUT)
    pid = proc.pid  # the application itself; under heaptrack, the child heaptrack starts
    while profiles and pid == proc.pid and proc.poll() is None:
        time.sleep(0.05)
        pid = child_named(proc.pid, os.path.basename(app)) or pid
    figures = {"first_rows": None, "all_frame": None, "all_cached": None, "rss60": None}
    server = None
    read_at = 0
    deadline = time.monotonic() + timeout
    peak_server = 0.0
    while time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.1)
        now = time.monotonic() * 1000.0
        with open(log_path) as f:
            f.seek(read_at)
            chunk = f.read()
            read_at = f.tell()
        for match in FRAME.finditer(chunk):
            t, saves, rows = float(match.group(1)), int(match.group(2)), int(match.group(3))
            if figures["first_rows"] is None and rows > 0:
                figures["first_rows"] = t - start
            if figures["all_frame"] is None and saves >= size:
                figures["all_frame"] = t - start
        server = server or child_named(pid, server_name)
        if server:
            peak_server = max(peak_server, status_mib(server, "VmHWM:"))
        if figures["rss60"] is None and now - start >= 60000:
            figures["rss60"] = status_mib(pid, "VmRSS:")
        if figures["all_cached"] is None and int(now - start) % 500 < 100:
            _, count = cached_count(rig.home)
            if count >= size:
                figures["all_cached"] = now - start
        loaded = figures["all_cached"] is not None and figures["all_frame"] is not None
        if loaded and figures["rss60"] is not None:
            break
    if proc.poll() is not None:
        raise SystemExit(f"app-library: the application exited early ({proc.returncode}); see {log_path}")
    if figures["all_cached"] is None:
        raise SystemExit(f"app-library: the library did not load within {timeout} s; see {log_path}")
    # Idle: 5 s to settle, then 30 s in which nothing happens.
    time.sleep(5)
    app_cpu, server_cpu = cpu_seconds(pid), cpu_seconds(server) if server else 0.0
    time.sleep(30)
    figures["idle_app"] = (cpu_seconds(pid) - app_cpu) / 30 * 100
    figures["idle_server"] = ((cpu_seconds(server) - server_cpu) / 30 * 100) if server else 0.0
    figures["peak"] = status_mib(pid, "VmHWM:")
    figures["server_peak"] = peak_server
    quit_start = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    try:
        proc.wait(timeout=120 if profiles else 30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    figures["quit"] = time.monotonic() - quit_start
    log.close()
    return figures


SEARCH_TEXT = "ramen tokyo train"
SEARCH_DEBOUNCE_MS = 200  # the library applies the search text this long after its last change
SEARCH_FIELD = (746, 268)  # the search field of Your Saves, the window at its first size


def frames_of(log_path):
    with open(log_path) as f:
        return [(float(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4)) for m in FRAME.finditer(f.read())]


def run_search(rig, app, size, timeout):
    """A start opening to Your Saves, then the search text typed a key at a time."""
    conf = os.path.join(rig.home, ".config", "Mivo", "Mivo.conf")
    with open(conf) as f:
        settings = f.read()
    with open(conf, "w") as f:
        f.write(settings.replace("[General]\n", "[General]\nhasCompletedOnboarding=true\n"
                                 "settings.defaultDestination=saves\n", 1))
    log_path = os.path.join(rig.home, "app-search.log")
    log = open(log_path, "w")
    start = time.monotonic() * 1000.0
    proc = subprocess.Popen([app], env=rig.env, stdout=log, stderr=subprocess.STDOUT)
    figures = {"first_rows": None, "keys": [], "last_key": None, "worst_key": None}
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.1)
        frames = frames_of(log_path)
        if figures["first_rows"] is None:
            shown = [t for t, _, rows, _ in frames if rows > 0]
            figures["first_rows"] = shown[0] - start if shown else None
        if any(saves >= size and rows >= size for _, saves, rows, _ in frames):
            break
    if proc.poll() is not None:
        raise SystemExit(f"app-library: the application exited early ({proc.returncode}); see {log_path}")
    time.sleep(3)
    subprocess.run(["xdotool", "mousemove", str(SEARCH_FIELD[0]), str(SEARCH_FIELD[1]), "click", "1"],
                   env=rig.env, check=True)
    time.sleep(1)
    sent = []
    for i, key in enumerate(SEARCH_TEXT):
        sent.append((time.monotonic() * 1000.0, SEARCH_TEXT[:i + 1]))
        subprocess.run(["xdotool", "key", "space" if key == " " else key], env=rig.env, check=True)
        time.sleep(0.4)
    time.sleep(2)
    frames = frames_of(log_path)
    # A key's rows are shown by the first frame with its text and the row count that text keeps.
    for at, text in sent:
        mine = [(t, rows) for t, _, rows, query in frames if query == text and t >= at]
        if mine:
            settled = mine[-1][1]
            figures["keys"].append(next(t for t, rows in mine if rows == settled) - at)
    if len(figures["keys"]) == len(sent):
        figures["last_key"], figures["worst_key"] = figures["keys"][-1], max(figures["keys"])
    figures["matches"] = frames[-1][2] if frames and frames[-1][3] == SEARCH_TEXT else None
    os.kill(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    log.close()
    return figures


def filter_floor(tool, path, size):
    """One pass of each typed prefix over the plain records: the last's and the slowest's."""
    passes = []
    for i in (len(SEARCH_TEXT) - 1, len(SEARCH_TEXT)):
        out = subprocess.run([tool, "floor-filter", path, str(size), SEARCH_TEXT[:i]], capture_output=True, text=True)
        if out.returncode != 0:
            raise SystemExit(f"app-library: floor-filter failed: {out.stderr.strip()}")
        passes.append((float(out.stdout.split()[0]), int(out.stdout.split()[1])))
    first = subprocess.run([tool, "floor-filter", path, str(size), SEARCH_TEXT[0]], capture_output=True, text=True)
    return {"last": passes[-1][0], "matches": passes[-1][1], "worst": max(passes[0][0], float(first.stdout.split()[0]))}


def floor(tool, mode, path, size):
    out = subprocess.run([tool, mode, path, str(size)], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit(f"app-library: floor {mode} failed: {out.stderr.strip()}")
    first, all_rows, _, cpu, peak, settled, _, _ = out.stdout.split()
    return {"first": float(first), "all": float(all_rows), "cpu": float(cpu), "peak": float(peak)}


def seeded_data(tool, size, work):
    kept = os.environ.get("BENCH_LIBRARY_CACHE")
    target = os.path.join(work, "seed")
    if kept:
        source = os.path.join(kept, f"app-library-{size}")
        if not os.path.exists(os.path.join(source, "done")):
            shutil.rmtree(source, ignore_errors=True)
            os.makedirs(source)
            subprocess.run([tool, "seed", source, str(size)], check=True)
            open(os.path.join(source, "done"), "w").close()
        shutil.copytree(source, target, ignore=shutil.ignore_patterns("done"))
    else:
        os.makedirs(target)
        subprocess.run([tool, "seed", target, str(size)], check=True)
    return target


def ms(value):
    return "   n/a" if value is None else f"{value:9.0f} ms"


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    app, server_bin, tool = (os.path.abspath(p) for p in sys.argv[1:])
    size = int(os.environ.get("BENCH_LIBRARY_SIZE", "100000"))
    timeout = int(os.environ.get("BENCH_TIMEOUT", "600"))
    for program in ("Xvfb", "dbus-daemon", "gnome-keyring-daemon"):
        if not shutil.which(program):
            raise SystemExit(f"app-library: {program} is missing (scripts/bootstrap --bench installs it)")
    work = tempfile.mkdtemp(prefix="app-library-")
    rig = None
    try:
        data = seeded_data(tool, size, work)
        rig = Rig(work)
        self_host = os.path.join(rig.home, ".local", "share", "Mivo", "SelfHost")
        os.makedirs(os.path.dirname(self_host))
        shutil.move(data, self_host)
        # The application finds its server beside itself, as it is installed.
        name = os.path.basename(server_bin)
        with open("/proc/loadavg") as f:
            load_before = f.read().split()[:3]
        cold = run_app(rig, app, name, size, timeout, cold=True)
        cache_file, _ = cached_count(rig.home)
        warm = run_app(rig, app, name, size, timeout, cold=False)
        search = run_search(rig, app, size, timeout)
        cold_floor = floor(tool, "floor-store", os.path.join(self_host, "store", "store.sqlite"), size)
        warm_floor = floor(tool, "floor-cache", cache_file, size)
        search_floor = filter_floor(tool, cache_file, size)
        with open("/proc/loadavg") as f:
            load_after = f.read().split()[:3]
    finally:
        if rig:
            rig.close()
        shutil.rmtree(work, ignore_errors=True)

    def ratio(a, b):
        return "    n/a" if a is None or not b else f"{a / b:7.1f}x"

    print(f"app-library: the Mivo binary over {size} saves (Xvfb, software OpenGL, its own server)")
    print(f"  machine load (1/5/15 min) before {' '.join(load_before)}, after {' '.join(load_after)}")
    print("  cold (empty cache; worst case), floor: the server's store file read by one statement")
    print(f"    all saves cached       application {ms(cold['all_cached'])}   floor {ms(cold_floor['all'])}"
          f"   ratio {ratio(cold['all_cached'], cold_floor['all'])}   goal < 90 s")
    print(f"    resident at 60 s       application {cold['rss60'] or 0:9.1f} MiB  goal < 300 MB")
    print(f"    peak resident (VmHWM)  application {cold['peak']:9.1f} MiB  floor {cold_floor['peak']:7.1f} MiB"
          f"   ratio {ratio(cold['peak'], cold_floor['peak'])}   server {cold['server_peak']:.1f} MiB")
    print(f"    CPU over 30 s idle     application {cold['idle_app']:6.2f} %  server {cold['idle_server']:6.2f} %"
          "   goal < 1 % of a core")
    print(f"    quit                   {cold['quit']:.2f} s")
    print("  warm (the cache of the cold run; the typical start), floor: the cache file read by one statement")
    print(f"    first rows on screen   application {ms(warm['first_rows'])}   floor {ms(warm_floor['first'])}"
          f"   ratio {ratio(warm['first_rows'], warm_floor['first'])}   goal < 2 s")
    print(f"    every save in a frame  application {ms(warm['all_frame'])}   floor {ms(warm_floor['all'])}"
          f"   ratio {ratio(warm['all_frame'], warm_floor['all'])}")
    print(f"    resident at 60 s       application {warm['rss60'] or 0:9.1f} MiB  goal < 300 MB")
    print(f"    peak resident (VmHWM)  application {warm['peak']:9.1f} MiB  floor {warm_floor['peak']:7.1f} MiB"
          f"   ratio {ratio(warm['peak'], warm_floor['peak'])}")
    print(f"    CPU over 30 s idle     application {warm['idle_app']:6.2f} %  server {warm['idle_server']:6.2f} %"
          "   goal < 1 % of a core")
    print(f"    quit                   {warm['quit']:.2f} s")
    print(f"  search (the cache again, opening to Your Saves), floor: a pass of the text over the plain records")
    print(f"    first rows on screen   application {ms(search['first_rows'])}   floor {ms(warm_floor['first'])}"
          f"   ratio {ratio(search['first_rows'], warm_floor['first'])}   goal < 2 s")
    def beyond(value):
        return None if value is None else max(0.0, value - SEARCH_DEBOUNCE_MS)

    print(f"    last key to its rows   application {ms(search['last_key'])}   floor {search_floor['last']:9.1f} ms"
          f"   ({search['matches']} rows; floor {search_floor['matches']})")
    print(f"    slowest key to rows    application {ms(search['worst_key'])}   floor {search_floor['worst']:9.1f} ms"
          f"   ({len(search['keys'])} of {len(SEARCH_TEXT)} keys seen)")
    print(f"      beyond the {SEARCH_DEBOUNCE_MS} ms search debounce {ms(beyond(search['worst_key']))}"
          f"   ratio {ratio(beyond(search['worst_key']), search_floor['worst'])}   goal < 100 ms")


if __name__ == "__main__":
    main()
