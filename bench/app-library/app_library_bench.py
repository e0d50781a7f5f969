#!/usr/bin/env python3
"""The running application over a large library, as a person runs it.

Starts the real Mivo binary in self-host mode (its own mivo-zuvaduv over a seeded data folder) on
a virtual X display with Mesa rendering in software (so the application draws its windows with Qt
Quick's software renderer; BENCH_RENDERER=opengl makes it draw them with the emulated OpenGL
instead), in a fresh home with a private session bus and an
unlocked keyring, and reads what a person would see from the application's frame trace (the
"mivo.Frames" category: one line per rendered frame whose content changed, with the rows drawn, the
library's count as shown, how far the list is scrolled and which screens show) and from /proc. Each
figure checks that what it measures happened (rows and the count on screen, the list moved, the
screen open) and the run fails otherwise:

  cold   an empty cache, the welcome tour done (so the library's views are drawn while the saves
         arrive): time until every save is in the application's cache file (its count read every
         tenth of a second), resident memory at
         60 s and its peak (VmHWM), CPU of the application and its server over 30 s once the load
         is done
  warm   the cache the cold run left: time to the first frame that draws rows (and to the window's
         first frame, empty before them), time to the first frame that draws rows and shows the
         count of every save, resident memory at 60 s and the peak, CPU over 30 s
  warm-gl the same start with the windows drawn by the emulated OpenGL (QSG_RHI_BACKEND=opengl), as
         on a machine whose graphics device's OpenGL is Mesa's rasterizer and whose renderer is
         left to the environment
  scroll the list of Your Saves turned through with the mouse wheel (XTest, notch after notch):
         the application's CPU over the walk, and how far the list moved down and back
  search the cache again, the window opening to Your Saves: time to its first rows, then
         "ramen tokyo train" typed into its search field a key at a time (XTest, at the field's
         place in the 1440x900 screen): from each key to the first frame showing
         that text's filtered rows (a later text's when no frame showed it: the next key came
         first), the last key's and the slowest key's, and the peak resident memory
  pages  then the search text taken out and the whole list turned through with Page Down and back
         with Page Up: the CPU over the walk, and how far the list moved down and back
  opened then Reflect, and after it a save's detail, opened from the command bar: the resident
         memory of the application and of its server once each showed and settled, and their peaks
  screens a start of its own opening to Your Saves for each order of SCREEN_ORDERS (a save's
         detail, the Gallery, Reflect), and the first order again drawn by the emulated OpenGL:
         the memory once each screen showed and settled, the peak so far, and how much of it the
         graphics driver's own mappings hold (its libraries and the shared images it presents
         through; none with the software renderer)
  floor  the same saves read by one SQLite statement and decoded into plain C++ records (the
         server's store file for cold, the application's cache file for warm and search; for a
         key, one pass of the same text over those records), by library_load_bench in the same run;
         for cold also the cache's writes alone: the rows the cold run cached, in the feed's order,
         merged by the cache store into an empty file in the application's parts

  import a bookmarks file of BENCH_IMPORT_ENTRIES links (50000; 0 leaves it out) imported as a
         person does it (Ctrl+Shift+I, the drop zone's open panel, Import All; keys and clicks
         through XTest) into the library the warm run left: saves per second until every link
         is in the application's cache, the application's peak resident memory through the import
         and its resident memory 60 s after it, and the CPU of the application and its server
         over 30 s from then (the new saves' enrichment runs meanwhile, here without a network);
         floor: the same creates sent by a minimal client, with the application's concurrency, to
         a server of its own started on a copy of the same seeded library (unencrypted, as the
         application's server runs it here)

The seeded library holds saves processed long ago and, one in a hundred, saves still processing
(their cards show the processing badge, and the application's enrichment takes them up); one in
ten has a picture of its own in the server's media store (a 640x360 JPEG), which its card shows.

Cold is the worst case (every save crosses the network once); warm is the typical start.
Usage: app_library_bench.py MIVO MIVO_ZUVADUV LIBRARY_LOAD_BENCH
Environment: BENCH_LIBRARY_SIZE (100000; a comma list, e.g. 100000,200000, runs every case at each
size in turn), BENCH_LIBRARY_CACHE (a folder where a seeded data folder
is kept for later runs; seeding 100,000 saves takes minutes), BENCH_TIMEOUT (seconds a run may
take to load, 600), BENCH_HEAPTRACK (a folder: each start of the application runs under heaptrack,
its profile there, the import's too; its figures are then not comparable), BENCH_KEEP_WORK (set: the run's folder
with the application's logs is kept), BENCH_SKIP (a comma list
of cases left out: warm, warm-gl, search, screens; cold always runs, the import has BENCH_IMPORT_ENTRIES).
"""

import ctypes
import http.client
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import ssl
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from app_session import Session, child_named  # noqa: E402

FRAME = re.compile(r'frame t=([0-9.]+) saves=(\d+) rows=(\d+) drawn=(\d+) y=(-?\d+|-) count=(-?\d+) '
                   r'screens="([^"]*)" gallery="([^"]*)" query="(.*)"')


class Frame:
    """One line of the frame trace: when the frame was shown, the saves held, the rows of saves
    listed and those drawn inside their view, how far the library's list is scrolled (None: none on
    screen), the library's size as its count text shows it (-1: none shows), the screens on
    screen ("detail", "gallery", "reflect"), the middle of the Gallery tab in the window and the
    search text."""

    def __init__(self, match):
        self.t, self.saves, self.rows, self.drawn = float(match.group(1)), *(int(match.group(i)) for i in (2, 3, 4))
        self.y = None if match.group(5) == "-" else int(match.group(5))
        self.count = int(match.group(6))
        self.screens = set(filter(None, match.group(7).split(",")))
        tab = match.group(8)
        self.gallery_tab = tuple(int(v) for v in tab.split(",")) if tab else None
        self.query = match.group(9)

    def shows_library(self, size):
        """Whether this frame drew rows of saves and showed the whole library's count."""
        return self.drawn > 0 and self.saves >= size and self.count >= size


def status_mib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


# The graphics driver's own mappings: Mesa's drivers and their loader, the compiler its software
# rasterizer generates code with, and the shared-memory images it presents frames through.
DRIVER_MAPPING = re.compile(r"(/libLLVM[^/]*|/[^/]*_dri\.so|/libgallium[^/]*|/libGLX_mesa[^/]*|/libglapi[^/]*"
                            r"|/libz3[^/]*|/libEGL_mesa[^/]*)$|^SYSV[0-9a-f]+$")


def driver_mib(pid):
    """The resident size of the graphics driver's own mappings in `pid` (its code and data, the
    presenting images; not what it allocates from the heap): what a renderer without OpenGL does
    not load."""
    total, counted = 0, False
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 5 and "-" in fields[0] and not fields[0].endswith(":"):
                    counted = len(fields) >= 6 and DRIVER_MAPPING.search(fields[5]) is not None
                elif counted and fields and fields[0] == "Rss:":
                    total += int(fields[1])
    except OSError:
        pass
    return total / 1024.0


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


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


def renderer():
    """What draws the application's windows: its own choice, or the emulated OpenGL."""
    return "opengl" if os.environ.get("BENCH_RENDERER") == "opengl" else "software"


def display_taken(number):
    return os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}")


def start_xvfb():
    """A virtual display on a number no other server holds, once it accepts connections."""
    first = 90 + os.getpid() % 100
    for number in list(range(first, 200)) + list(range(90, first)):
        if display_taken(number):
            continue
        display = f":{number}"
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and xvfb.poll() is None:
            if subprocess.run(["xwininfo", "-root", "-display", display], capture_output=True).returncode == 0:
                return display, xvfb
            time.sleep(0.1)
        if xvfb.poll() is None:
            xvfb.terminate()
            xvfb.wait()
            raise SystemExit(f"app-library: Xvfb on {display} did not answer within 15 s")
        # Another server took the number between the look and the start: the next one.
    raise SystemExit("app-library: no free display number for Xvfb")


class Rig:
    """A fresh home, a virtual display, a session bus and an unlocked keyring."""

    def __init__(self, work):
        self.home = os.path.join(work, "home")
        self.run = os.path.join(work, "run")
        os.makedirs(self.home)
        os.makedirs(self.run, mode=0o700)
        self.display, self.xvfb = start_xvfb()
        self.env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=self.run, DISPLAY=self.display,
                        QT_QPA_PLATFORM="xcb", LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8",
                        MIVO_BACKEND_MODE="self_hosted", QT_LOGGING_RULES="mivo.Frames.debug=true")
        self.env.pop("WAYLAND_DISPLAY", None)
        if renderer() == "opengl":
            self.env["QSG_RHI_BACKEND"] = "opengl"
        with socket.socket() as probe:  # a free port for the server, away from other runs'
            probe.bind(("127.0.0.1", 0))
            self.env["MIVO_PORT"] = str(probe.getsockname()[1])
        self.session = Session(self.env)

    def close(self):
        self.session.close()
        self.xvfb.terminate()
        self.xvfb.wait()


def run_app(rig, app, server_name, size, timeout, name, env=None):
    """One start of the application (`name`: cold, warm, ...); returns its figures."""
    log_path = os.path.join(rig.home, f"app-{name}.log")
    log = open(log_path, "w")
    start = time.monotonic() * 1000.0
    proc, pid = start_app(app, name, env or rig.env, log)
    figures = {"first_frame": None, "first_rows": None, "all_frame": None, "all_cached": None, "rss60": None}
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
        for frame in map(Frame, FRAME.finditer(chunk)):
            if figures["first_frame"] is None:
                figures["first_frame"] = frame.t - start
            if figures["first_rows"] is None and frame.drawn > 0:
                figures["first_rows"] = frame.t - start
            if figures["all_frame"] is None and frame.shows_library(size):
                figures["all_frame"] = frame.t - start
        server = server or child_named(pid, server_name)
        if server:
            peak_server = max(peak_server, status_mib(server, "VmHWM:"))
        if figures["rss60"] is None and now - start >= 60000:
            figures["rss60"] = status_mib(pid, "VmRSS:")
        if figures["all_cached"] is None:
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
    if figures["all_frame"] is None:
        raise SystemExit(f"app-library: no frame showed rows and the count of {size} saves ({name}); see {log_path}")
    # Idle: 5 s to settle, then 30 s in which nothing happens.
    time.sleep(5)
    app_cpu, server_cpu = cpu_seconds(pid), cpu_seconds(server) if server else 0.0
    time.sleep(30)
    figures["idle_app"] = (cpu_seconds(pid) - app_cpu) / 30 * 100
    figures["idle_server"] = ((cpu_seconds(server) - server_cpu) / 30 * 100) if server else 0.0
    figures["peak"] = status_mib(pid, "VmHWM:")
    figures["server_peak"] = peak_server
    quit_start = time.monotonic()
    quit_app(proc, pid)
    figures["quit"] = time.monotonic() - quit_start
    log.close()
    return figures


def start_app(app, name, env, log):
    """The application started (under heaptrack with BENCH_HEAPTRACK, its profile named `name`): the
    process started and the application's own."""
    command = [app]
    profiles = os.environ.get("BENCH_HEAPTRACK")
    if profiles:
        command = ["heaptrack", "-o", os.path.join(os.path.abspath(profiles), f"app-{name}")] + command
    proc = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
    pid = proc.pid  # the application itself; under heaptrack, the child heaptrack starts
    while profiles and pid == proc.pid and proc.poll() is None:
        time.sleep(0.05)
        pid = child_named(proc.pid, os.path.basename(app)) or pid
    return proc, pid


def quit_app(proc, pid):
    """Asks the application (`pid`; `proc` the process started for it) to quit, as the desktop
    does at logout, and ends it when it has not quit in time (longer under heaptrack)."""
    os.kill(pid, signal.SIGTERM)
    try:
        proc.wait(timeout=120 if os.environ.get("BENCH_HEAPTRACK") else 30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Input:
    """Keys and clicks on the virtual display through the XTest extension."""

    SHIFTED = {"_": "minus", ":": "semicolon"}
    NAMES = {"/": "slash", "-": "minus", ".": "period", " ": "space", "\n": "Return"}

    def __init__(self, display):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xt = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for f in (self.x.XFlush, self.x.XCloseDisplay):
            f.argtypes = [ctypes.c_void_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xt.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xt.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                 ctypes.c_ulong]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise SystemExit(f"app-library: cannot open the display {display}")

    def code(self, name):
        return self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(name.encode()))

    def chord(self, *names):
        codes = [self.code(n) for n in names]
        for c in codes:
            self.xt.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        for c in reversed(codes):
            self.xt.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        self.x.XFlush(self.dpy)
        time.sleep(0.03)

    def type(self, text):
        for ch in text:
            if ch in self.SHIFTED:
                self.chord("Shift_L", self.SHIFTED[ch])
            elif ch.isupper():
                self.chord("Shift_L", ch.lower())
            else:
                self.chord(self.NAMES.get(ch, ch))

    def click(self, x, y):
        self.xt.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.x.XFlush(self.dpy)
        time.sleep(0.2)
        self.xt.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xt.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x.XFlush(self.dpy)
        time.sleep(0.2)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def window_geometry(rig, title="Mivo"):
    """The application window's position and size on the virtual display."""
    out = subprocess.run(["xwininfo", "-root", "-tree", "-display", rig.display], capture_output=True,
                         text=True).stdout
    best = None
    for line in out.splitlines():
        match = re.search(r'"([^"]*)".*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)', line)
        if match and match.group(1) == title:
            w, h, x, y = (int(match.group(i)) for i in (2, 3, 6, 7))
            if w > 400 and (best is None or w * h > best[2] * best[3]):
                best = (x, y, w, h)
    return best


def bookmarks_html(path, entries):
    """A browser's bookmarks export: folders of links across many sites."""
    hosts = ["news.example.com", "blog.example.org", "docs.example.net", "shop.example.com",
             "video.example.tv", "recipes.example.com", "papers.example.edu", "travel.example.io"]
    with open(path, "w") as f:
        f.write("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n")
        per_folder = 500
        for start in range(0, entries, per_folder):
            f.write(f"  <DT><H3>Folder {start // per_folder}</H3>\n  <DL><p>\n")
            for i in range(start, min(entries, start + per_folder)):
                host = hosts[i % len(hosts)]
                f.write(f'    <DT><A HREF="https://{host}/articles/{i}/a-page-worth-keeping-{i * 7919 % 100003}" '
                        f'ADD_DATE="{1600000000 + i}">A page worth keeping, number {i}</A>\n')
            f.write("  </DL><p>\n")
        f.write("</DL><p>\n")


def import_links(entries):
    hosts = ["news.example.com", "blog.example.org", "docs.example.net", "shop.example.com",
             "video.example.tv", "recipes.example.com", "papers.example.edu", "travel.example.io"]
    return [(f"https://{hosts[i % len(hosts)]}/articles/{i}/a-page-worth-keeping-{i * 7919 % 100003}",
             f"Folder {i // 500}") for i in range(entries)]


def import_floor(server_bin, data, entries, in_flight):
    """The same creates sent straight to a server of their own over `data` (a copy of the library the
    application imports into) by `in_flight` keep-alive clients."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    token = os.urandom(32).hex()
    server = subprocess.Popen([server_bin, "--data-dir", data, "--bind", "127.0.0.1", "--port", str(port),
                               "--token-stdin"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, text=True)
    server.stdin.write(token + "\n")
    server.stdin.close()
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    headers = {"Authorization": f"Bearer {token}", "Content-Type": "application/json", "Accept": "application/json"}
    try:
        deadline = time.monotonic() + 30
        while True:
            try:
                probe = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=5)
                probe.request("GET", "/v2/health", headers=headers)
                probe.getresponse().read()
                probe.close()
                break
            except OSError:
                if time.monotonic() > deadline or server.poll() is not None:
                    raise SystemExit("app-library: the floor's server did not start")
                time.sleep(0.2)
        links = import_links(entries)
        cursor = iter(range(entries))
        lock = threading.Lock()
        failures = []

        def client():
            connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=60)
            while True:
                with lock:
                    i = next(cursor, None)
                if i is None:
                    break
                url, note = links[i]
                key = f"floor-{i}"
                body = json.dumps({"sourcePlatform": "web", "sourceOriginalSharedUrl": url,
                                   "displayTitle": url.split("/")[2], "clientRequestId": key,
                                   "mediaIntent": "none", "details": {"userNote": note, "searchableText": note}})
                connection.request("POST", "/v2/bookmarks", body=body, headers=dict(headers, **{"Idempotency-Key": key}))
                answer = connection.getresponse()
                answer.read()
                if answer.status != 201:
                    failures.append(answer.status)
            connection.close()

        start = time.monotonic()
        threads = [threading.Thread(target=client) for _ in range(in_flight)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        seconds = time.monotonic() - start
        if failures:
            raise SystemExit(f"app-library: the floor's creates failed ({failures[:3]})")
        return entries / seconds
    finally:
        server.terminate()
        server.wait()


def import_targets(width):
    """Where the drop zone and Import All sit in a window `width` wide showing the Import section:
    the settings list takes the left, the section's column (at most 840 wide) is centred in the
    rest."""
    left, right = 254, width - 34
    if right - left > 840:
        left += (right - left - 840) // 2
        right = left + 840
    return (left + 150, 235), (right - 50, 419)


def run_import(rig, app, server_name, size, entries, timeout):
    """Imports a bookmarks file of `entries` links through the application's window: saves per second,
    the load at its end, the peak resident memory through it, and resident memory and CPU after."""
    path = os.path.join(rig.home, "bookmarks.html")
    bookmarks_html(path, entries)
    log_path = os.path.join(rig.home, "app-import.log")
    log = open(log_path, "w")
    proc, pid = start_app(app, "import", rig.env, log)
    keys = None
    try:
        deadline = time.monotonic() + timeout
        while cached_count(rig.home)[1] < size or window_geometry(rig) is None:
            if time.monotonic() > deadline or proc.poll() is not None:
                raise SystemExit(f"app-library: the library did not load for the import; see {log_path}")
            time.sleep(0.5)
        time.sleep(2)
        x, y, w, h = window_geometry(rig)
        keys = Input(rig.display)
        keys.click(x + 36, y + h - 30)  # the welcome tour of a first start: Skip
        time.sleep(1)
        keys.click(x + w // 2, y + 12)  # the window takes the keys
        keys.chord("Control_L", "Shift_L", "i")
        time.sleep(2)
        # The Import section's drop zone opens the open panel: the path, then Return.
        drop_zone, import_all = import_targets(w)
        keys.click(x + drop_zone[0], y + drop_zone[1])
        time.sleep(2)
        keys.type(path + "\n")
        time.sleep(5)
        keys.click(x + import_all[0], y + import_all[1])
        start = time.monotonic()
        last, count = start, size
        while count < size + entries:
            if time.monotonic() - start > timeout * 10 or proc.poll() is not None:
                raise SystemExit(f"app-library: the import stopped at {count - size} of {entries}; see {log_path}")
            time.sleep(0.5)
            now_count = cached_count(rig.home)[1]
            if now_count != count:
                last, count = time.monotonic(), now_count
            elif count == size and time.monotonic() - start > 60:
                raise SystemExit(f"app-library: the import did not start; see {log_path}")
        figures = {"rate": entries / (last - start), "load": proc_cpu_load(), "peak": status_mib(pid, "VmHWM:")}
        # What follows the import: 60 s on, the memory kept and 30 s of CPU, the new saves'
        # enrichment running meanwhile.
        time.sleep(max(0.0, last + 60 - time.monotonic()))
        server = child_named(pid, server_name)
        figures["rss_after"] = status_mib(pid, "VmRSS:")
        app_cpu, server_cpu = cpu_seconds(pid), cpu_seconds(server) if server else 0.0
        time.sleep(30)
        figures["idle_app"] = (cpu_seconds(pid) - app_cpu) / 30 * 100
        figures["idle_server"] = ((cpu_seconds(server) - server_cpu) / 30 * 100) if server else 0.0
        figures["peak_after"] = status_mib(pid, "VmHWM:")
        return figures
    finally:
        if keys:
            keys.close()
        quit_app(proc, pid)
        log.close()


def proc_cpu_load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# The application's window of creates on their way (BookmarkWrites::kCreatesInFlight).
IMPORT_IN_FLIGHT = 32

SEARCH_TEXT = "ramen tokyo train"
SEARCH_FIELD = (746, 268)  # the search field of Your Saves, the window at its first size


def frames_of(log_path):
    with open(log_path) as f:
        return [Frame(m) for m in FRAME.finditer(f.read())]


def set_preferences(rig, lines):
    """Adds `lines` to the application's settings, as a person's choices on an earlier start."""
    conf = os.path.join(rig.home, ".config", "Mivo", "Mivo.conf")
    keys = {line.split("=", 1)[0] for line in lines}
    if not os.path.exists(conf):  # before the first start
        os.makedirs(os.path.dirname(conf), exist_ok=True)
        with open(conf, "w") as f:
            f.write("[General]\n")
    with open(conf) as f:
        settings = "".join(kept for kept in f if kept.split("=", 1)[0] not in keys)
    with open(conf, "w") as f:
        f.write(settings.replace("[General]\n", "[General]\n" + "".join(f"{line}\n" for line in lines), 1))


def run_search(rig, app, server_name, size, timeout):
    """A start opening to Your Saves: the list turned through with the wheel, the search text typed
    a key at a time, the list turned through with the page keys, then Reflect and a save's detail
    opened."""
    set_preferences(rig, ["settings.defaultDestination=saves"])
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
            shown = [frame.t for frame in frames if frame.drawn > 0]
            figures["first_rows"] = shown[0] - start if shown else None
        if any(frame.shows_library(size) and frame.rows >= size for frame in frames):
            break
    if proc.poll() is not None:
        raise SystemExit(f"app-library: the application exited early ({proc.returncode}); see {log_path}")
    if not any(frame.shows_library(size) and frame.rows >= size for frame in frames_of(log_path)):
        raise SystemExit(f"app-library: Your Saves did not show its {size} saves within {timeout} s; see {log_path}")
    time.sleep(3)
    keys = Input(rig.display)
    figures["scroll"] = scroll_walk(keys, proc.pid, log_path)
    keys.click(*SEARCH_FIELD)
    time.sleep(1)
    sent = []
    for i, key in enumerate(SEARCH_TEXT):
        sent.append((time.monotonic() * 1000.0, SEARCH_TEXT[:i + 1]))
        keys.type(key)
        time.sleep(0.4)
    time.sleep(2)
    frames = frames_of(log_path)
    # A key's rows are shown by the first frame with its text and the row count that text keeps. A
    # key no frame showed (the next key came first) waited until the rows of a later text were shown.
    def shown(text, at):
        mine = [(frame.t, frame.rows) for frame in frames if frame.query == text and frame.t >= at]
        return next(t for t, rows in mine if rows == mine[-1][1]) - at if mine else None

    figures["superseded"] = 0
    for i, (at, text) in enumerate(sent):
        waited = shown(text, at)
        if waited is None:
            later = [shown(t, at) for _, t in sent[i + 1:]]
            waited = next((w for w in later if w is not None), None)
            figures["superseded"] += waited is not None
        figures["keys"].append(waited)
    seen = [k for k in figures["keys"] if k is not None]
    if len(seen) == len(sent):
        figures["last_key"], figures["worst_key"] = figures["keys"][-1], max(seen)
    figures["matches"] = frames[-1].rows if frames and frames[-1].query == SEARCH_TEXT else None
    figures["peak"] = status_mib(proc.pid, "VmHWM:")
    # The search text taken out again (the whole list back), then the page keys: a row clicked for
    # them opens the save's inspector beside the list, which moves the search field.
    keys.click(*SEARCH_FIELD)
    keys.chord("Control_L", "a")
    keys.chord("BackSpace")
    time.sleep(3)
    figures["pages"] = page_walk(keys, proc.pid, log_path)
    server = child_named(proc.pid, server_name)
    figures["reflect"] = screen_memory(keys, rig, proc.pid, server, "reflect", log_path)
    figures["detail"] = screen_memory(keys, rig, proc.pid, server, "detail", log_path)
    keys.close()
    quit_app(proc, proc.pid)
    log.close()
    return figures


SCROLL_NOTCHES = 200
LIST_PLACE = (746, 560)  # inside the list of Your Saves, the window at its first size


def scroll_of(log_path, since):
    """How far the list of Your Saves was scrolled by the frames shown from `since` on (monotonic
    seconds): the furthest, and the last; None when no frame showed the list."""
    shown = [frame.y for frame in frames_of(log_path) if frame.t >= since * 1000.0 and frame.y is not None]
    return (max(shown), shown[-1]) if shown else (None, None)


def walked(what, log_path, before, down_from, back_from):
    """Checks that a walk moved the list down and brought it back: `before` is the list's place
    before it, `down_from` and `back_from` when the walk down and the walk back began. Returns the
    furthest place; a walk that did not move the list fails the run."""
    furthest, _ = scroll_of(log_path, down_from)
    _, last = scroll_of(log_path, back_from)
    if furthest is None or furthest <= before:
        raise SystemExit(f"app-library: the {what} did not move the list of Your Saves down (from {before} px, "
                         f"furthest {furthest}); see {log_path}")
    if last is None or last > before + (furthest - before) // 10:
        raise SystemExit(f"app-library: the {what} did not bring the list of Your Saves back up (from {furthest} px "
                         f"to {last}, started at {before}); see {log_path}")
    return furthest - before


def list_place(log_path):
    _, last = scroll_of(log_path, 0)
    return last if last is not None else 0


def scroll_walk(keys, pid, log_path):
    """The list turned through a wheel notch at a time, down and back up: the application's CPU
    over the walk (share of a core), the walk's length in seconds and how far it moved the list
    (the run fails when it did not move it, or did not bring it back)."""
    keys.xt.XTestFakeMotionEvent(keys.dpy, -1, LIST_PLACE[0], LIST_PLACE[1], 0)
    keys.x.XFlush(keys.dpy)
    time.sleep(0.5)
    before = list_place(log_path)
    cpu_before, start = cpu_seconds(pid), time.monotonic()
    turns = {}
    for button in (5, 4):  # down, then up
        turns[button] = time.monotonic()
        for _ in range(SCROLL_NOTCHES // 2):
            keys.xt.XTestFakeButtonEvent(keys.dpy, button, 1, 0)
            keys.xt.XTestFakeButtonEvent(keys.dpy, button, 0, 0)
            keys.x.XFlush(keys.dpy)
            time.sleep(0.03)
    time.sleep(1)
    seconds = time.monotonic() - start
    cpu = (cpu_seconds(pid) - cpu_before) / seconds * 100
    return {"cpu": cpu, "seconds": seconds, "moved": walked("wheel", log_path, before, turns[5], turns[4])}


PAGE_KEYS = 60


def page_walk(keys, pid, log_path):
    """The list turned through with Page Down, then back with Page Up, a key every 0.1 s (a row
    clicked first, so that the list takes the keys): the application's CPU over the walk (share of
    a core), the walk's length in seconds and how far it moved the list (the run fails when it did
    not move it, or did not bring it back)."""
    keys.click(*LIST_PLACE)
    time.sleep(1)
    before = list_place(log_path)
    cpu_before, start = cpu_seconds(pid), time.monotonic()
    turns = {}
    for name in ("Page_Down", "Page_Up"):
        turns[name] = time.monotonic()
        for _ in range(PAGE_KEYS // 2):
            keys.chord(name)
            time.sleep(0.1)
    time.sleep(1)
    seconds = time.monotonic() - start
    cpu = (cpu_seconds(pid) - cpu_before) / seconds * 100
    return {"cpu": cpu, "seconds": seconds,
            "moved": walked("page keys", log_path, before, turns["Page_Down"], turns["Page_Up"])}


# Typed into the command bar (Ctrl+K), then Return: Reflect's command, and a word that finds saves
# (the first found save's detail opens beside the screen shown). The Gallery is the library's tab.
SCREEN_COMMANDS = {"reflect": "reflect", "detail": "ramen"}
SCREEN_TIMEOUT = 30
SCREEN_SETTLE = 10


def open_screen(keys, rig, screen, log_path):
    """Opens `screen` ("reflect", "detail", "gallery") as a person does; the run fails when no frame
    shows it within SCREEN_TIMEOUT seconds."""
    asked = time.monotonic()
    if screen == "gallery":
        frames = [frame for frame in frames_of(log_path) if frame.gallery_tab]
        place = window_geometry(rig)
        if not frames or not place:
            raise SystemExit(f"app-library: no Gallery tab on screen to open the Gallery; see {log_path}")
        keys.click(place[0] + frames[-1].gallery_tab[0], place[1] + frames[-1].gallery_tab[1])
    else:
        keys.chord("Control_L", "k")
        time.sleep(1)
        keys.type(SCREEN_COMMANDS[screen])
        time.sleep(1)
        keys.chord("Return")
    while time.monotonic() - asked < SCREEN_TIMEOUT:
        if any(screen in frame.screens for frame in frames_of(log_path) if frame.t >= asked * 1000.0):
            return
        time.sleep(0.2)
    raise SystemExit(f"app-library: the {screen} did not open within {SCREEN_TIMEOUT} s; see {log_path}")


def screen_memory(keys, rig, pid, server, screen, log_path):
    """`screen` opened (see open_screen), then SCREEN_SETTLE seconds: the resident memory of the
    application and of its server, and their peaks so far."""
    open_screen(keys, rig, screen, log_path)
    time.sleep(SCREEN_SETTLE)
    return {"app": status_mib(pid, "VmRSS:"), "app_peak": status_mib(pid, "VmHWM:"), "driver": driver_mib(pid),
            "server": status_mib(server, "VmRSS:") if server else 0.0,
            "server_peak": status_mib(server, "VmHWM:") if server else 0.0}


# The orders in which the screens case opens them, each in a start of its own: a person's order
# (the worst measured), the order of the search case, and one with the Gallery first.
SCREEN_ORDERS = [("detail", "gallery", "reflect"), ("reflect", "detail"), ("gallery", "reflect", "detail")]


def screen_runs():
    """Each order with this run's renderer, and the first (the worst measured) with the emulated
    OpenGL too: the order, the renderer's name and what the start's environment gains."""
    runs = [(order, renderer(), {}) for order in SCREEN_ORDERS]
    if renderer() != "opengl":
        runs.append((SCREEN_ORDERS[0], "opengl", {"QSG_RHI_BACKEND": "opengl"}))
    return runs


def run_screens(rig, app, server_name, size, timeout, order, env=None):
    """A start opening to Your Saves, once every save shows, the screens of `order` opened one after
    another: the memory once each settled (see screen_memory)."""
    set_preferences(rig, ["settings.defaultDestination=saves"])
    log_path = os.path.join(rig.home, f"app-screens-{'-'.join(order)}.log")
    log = open(log_path, "w")
    proc, pid = start_app(app, f"screens-{'-'.join(order)}", env or rig.env, log)
    try:
        deadline = time.monotonic() + timeout
        while not any(frame.shows_library(size) for frame in frames_of(log_path)):
            if time.monotonic() > deadline or proc.poll() is not None:
                raise SystemExit(f"app-library: Your Saves did not show its {size} saves; see {log_path}")
            time.sleep(0.2)
        time.sleep(3)
        keys = Input(rig.display)
        place = window_geometry(rig)
        if place:
            keys.click(place[0] + place[2] // 2, place[1] + 12)  # the window takes the keys
        server = child_named(pid, server_name)
        try:
            return [(screen, screen_memory(keys, rig, pid, server, screen, log_path)) for screen in order]
        finally:
            keys.close()
    finally:
        quit_app(proc, pid)
        log.close()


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


def floor(tool, mode, path, size, *more):
    out = subprocess.run([tool, mode, path, *more, str(size)], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit(f"app-library: floor {mode} failed: {out.stderr.strip()}")
    first, all_rows, _, cpu, peak, settled, _, _ = out.stdout.split()
    return {"first": float(first), "all": float(all_rows), "cpu": float(cpu), "peak": float(peak)}


# Names the kept seeded folders of the seed's present form: a folder an earlier form left is not used.
SEED_FORM = "pictures"


def seeded_data(tool, size, work):
    kept = os.environ.get("BENCH_LIBRARY_CACHE")
    target = os.path.join(work, "seed")
    if kept:
        source = os.path.join(kept, f"app-library-{size}-{SEED_FORM}")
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


def print_warm(warm, warm_floor, ratio):
    print("  warm (the cache of the cold run; the typical start), floor: the cache file read by one statement")
    print(f"    first rows on screen   application {ms(warm['first_rows'])}   floor {ms(warm_floor['first'])}"
          f"   ratio {ratio(warm['first_rows'], warm_floor['first'])}   goal < 500 ms"
          f"   (the window's first frame at {ms(warm['first_frame'])}, empty until the rows)")
    print(f"    every save in a frame  application {ms(warm['all_frame'])}   floor {ms(warm_floor['all'])}"
          f"   ratio {ratio(warm['all_frame'], warm_floor['all'])}   (rows drawn and the count of every save shown)")
    print(f"    resident at 60 s       application {warm['rss60'] or 0:9.1f} MiB  goal < 300 MB")
    print(f"    peak resident (VmHWM)  application {warm['peak']:9.1f} MiB  floor {warm_floor['peak']:7.1f} MiB"
          f"   ratio {ratio(warm['peak'], warm_floor['peak'])}")
    print(f"    CPU over 30 s idle     application {warm['idle_app']:6.2f} %  server {warm['idle_server']:6.2f} %"
          "   goal < 1 % of a core")
    print(f"    quit                   {warm['quit']:.2f} s")


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    app, server_bin, tool = (os.path.abspath(p) for p in sys.argv[1:])
    sizes = [int(n) for n in os.environ.get("BENCH_LIBRARY_SIZE", "100000").split(",") if n]
    timeout = int(os.environ.get("BENCH_TIMEOUT", "600"))
    for program in ("Xvfb", "dbus-daemon", "gnome-keyring-daemon"):
        if not shutil.which(program):
            raise SystemExit(f"app-library: {program} is missing (scripts/bootstrap --bench installs it)")
    skipped = set(filter(None, os.environ.get("BENCH_SKIP", "").split(",")))
    unknown = skipped - {"warm", "warm-gl", "search", "screens"}
    if unknown:
        raise SystemExit(f"app-library: BENCH_SKIP names no case: {', '.join(sorted(unknown))}")
    for size in sizes:
        run_library(app, server_bin, tool, size, timeout, skipped)


def run_library(app, server_bin, tool, size, timeout, skipped):
    """Every case over a library of `size` saves, and their figures printed."""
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
        # The person went through the welcome tour before the saves arrived: the library's views
        # are drawn while they do, and every start opens to Home's rows.
        set_preferences(rig, ["hasCompletedOnboarding=true"])
        cold = run_app(rig, app, name, size, timeout, "cold")
        cache_file, _ = cached_count(rig.home)
        warm = None if "warm" in skipped else run_app(rig, app, name, size, timeout, "warm")
        warm_gl = None if "warm-gl" in skipped else run_app(rig, app, name, size, timeout, "warm-gl",
                                                            dict(rig.env, QSG_RHI_BACKEND="opengl"))
        search = None if "search" in skipped else run_search(rig, app, name, size, timeout)
        screens = [] if "screens" in skipped else [
            (order, renderer_name, run_screens(rig, app, name, size, timeout, order, dict(rig.env, **extra)))
            for order, renderer_name, extra in screen_runs()]
        cold_floor = floor(tool, "floor-store", os.path.join(self_host, "store", "store.sqlite"), size)
        warm_floor = floor(tool, "floor-cache", cache_file, size)
        write_floor = floor(tool, "floor-write", cache_file, size, work)
        search_floor = filter_floor(tool, cache_file, size) if search else None
        # Last: the import adds its links to the library the cases above read.
        entries = int(os.environ.get("BENCH_IMPORT_ENTRIES", "50000"))
        imported = run_import(rig, app, name, size, entries, timeout) if entries else None
        import_floor_rate = None
        if entries:
            floor_work = os.path.join(work, "import-floor")
            os.makedirs(floor_work)
            import_floor_rate = import_floor(server_bin, seeded_data(tool, size, floor_work), entries,
                                             IMPORT_IN_FLIGHT)
        with open("/proc/loadavg") as f:
            load_after = f.read().split()[:3]
    finally:
        if rig:
            rig.close()
        if os.environ.get("BENCH_KEEP_WORK"):
            print(f"app-library: the run's folder (logs, cache) is kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    def ratio(a, b):
        return "    n/a" if a is None or not b else f"{a / b:7.1f}x"

    drawn = "emulated OpenGL" if renderer() == "opengl" else "Qt Quick's software renderer"
    print(f"app-library: the Mivo binary over {size} saves (Xvfb, Mesa in software, windows drawn by {drawn},"
          " its own server)")
    print(f"  machine load (1/5/15 min) before {' '.join(load_before)}, after {' '.join(load_after)}")
    print("  cold (empty cache; worst case), floor: the server's store file read by one statement")
    print(f"    all saves cached       application {ms(cold['all_cached'])}   floor {ms(cold_floor['all'])}"
          f"   ratio {ratio(cold['all_cached'], cold_floor['all'])}   goal < 30 s")
    print(f"    the cache's writes     application {ms(cold['all_cached'])}   floor {ms(write_floor['all'])}"
          f"   ratio {ratio(cold['all_cached'], write_floor['all'])}   (floor: the same rows merged by the cache"
          " store alone, in the application's parts, into an empty file)")
    print(f"    resident at 60 s       application {cold['rss60'] or 0:9.1f} MiB  goal < 300 MB")
    print(f"    peak resident (VmHWM)  application {cold['peak']:9.1f} MiB  floor {cold_floor['peak']:7.1f} MiB"
          f"   ratio {ratio(cold['peak'], cold_floor['peak'])}   server {cold['server_peak']:.1f} MiB")
    print(f"    CPU over 30 s idle     application {cold['idle_app']:6.2f} %  server {cold['idle_server']:6.2f} %"
          "   goal < 1 % of a core")
    print(f"    quit                   {cold['quit']:.2f} s")
    if warm:
        print_warm(warm, warm_floor, ratio)
    if warm_gl:
        print("  warm-gl (the same start, the windows drawn by the emulated OpenGL)")
        print(f"    first rows on screen   application {ms(warm_gl['first_rows'])}   floor {ms(warm_floor['first'])}"
              f"   ratio {ratio(warm_gl['first_rows'], warm_floor['first'])}   goal < 2 s")
        print(f"    resident at 60 s       application {warm_gl['rss60'] or 0:9.1f} MiB  goal < 300 MB")
        print(f"    peak resident (VmHWM)  application {warm_gl['peak']:9.1f} MiB  floor {warm_floor['peak']:7.1f} MiB"
              f"   ratio {ratio(warm_gl['peak'], warm_floor['peak'])}   goal < 300 MB")
        print(f"    CPU over 30 s idle     application {warm_gl['idle_app']:6.2f} %  server {warm_gl['idle_server']:6.2f} %"
              "   goal < 1 % of a core")
    if imported:
        rate, load = imported["rate"], imported["load"]
        print(f"  import of {entries} bookmarks (HTML file, Import All) into the library, floor: the same creates "
              f"sent straight to a server over a copy of the {size}-save library by {IMPORT_IN_FLIGHT} keep-alive "
              "clients")
        print(f"    saves per second       application {rate:9.1f}      floor {import_floor_rate:9.1f}"
              f"      ratio {import_floor_rate / rate:7.1f}x   {entries / rate:.0f} s in all; goal: minutes"
              f"   load at its end {load}")
        print(f"    peak resident (VmHWM)  application {imported['peak']:9.1f} MiB through the import,"
              f" {imported['peak_after']:.1f} MiB 90 s after   goal < 300 MB")
        print(f"    resident 60 s after    application {imported['rss_after']:9.1f} MiB  goal < 300 MB")
        print(f"    CPU over 30 s, 60 s after  application {imported['idle_app']:6.2f} %  server"
              f" {imported['idle_server']:6.2f} %   goal < 1 % of a core (the new saves' enrichment paced)")
    if not search:
        print_screens(screens)
        return
    print(f"  search (the cache again, opening to Your Saves), floor: a pass of the text over the plain records")
    print(f"    first rows on screen   application {ms(search['first_rows'])}   floor {ms(warm_floor['first'])}"
          f"   ratio {ratio(search['first_rows'], warm_floor['first'])}   goal < 2 s")
    print(f"    last key to its rows   application {ms(search['last_key'])}   floor {search_floor['last']:9.1f} ms"
          f"   ratio {ratio(search['last_key'], search_floor['last'])}   goal < 100 ms"
          f"   ({search['matches']} rows; floor {search_floor['matches']})")
    print(f"    slowest key to rows    application {ms(search['worst_key'])}   floor {search_floor['worst']:9.1f} ms"
          f"   ratio {ratio(search['worst_key'], search_floor['worst'])}   goal < 100 ms"
          f"   ({sum(k is not None for k in search['keys'])} of {len(SEARCH_TEXT)} keys seen,"
          f" {search['superseded']} of them only by a later key's rows)")
    print(f"    peak resident (VmHWM)  application {search['peak']:9.1f} MiB  goal < 300 MB")
    print("    each key (ms)         " + " ".join("-" if k is None else f"{k:.0f}" for k in search["keys"]))
    walk = search["scroll"]
    print(f"  scroll (Your Saves turned through, {SCROLL_NOTCHES} wheel notches down and up in {walk['seconds']:.1f} s)")
    print(f"    CPU over the walk      application {walk['cpu']:6.1f} % of a core   goal: within one core"
          f"   (the list moved {walk['moved']} px down and back)")
    pages = search["pages"]
    print(f"  page keys (Your Saves turned through, {PAGE_KEYS // 2} Page Down then {PAGE_KEYS // 2} Page Up,"
          f" a key every 0.1 s, in {pages['seconds']:.1f} s)")
    print(f"    CPU over the walk      application {pages['cpu']:6.1f} % of a core   goal: within one core"
          f"   (the list moved {pages['moved']} px down and back)")
    for title, opened in (("Reflect", search["reflect"]), ("a save's detail", search["detail"])):
        print(f"  {title} opened (from the command bar, after the search; resident memory once it settled)")
        print(f"    resident (VmRSS)       application {opened['app']:9.1f} MiB  server {opened['server']:7.1f} MiB"
              "   goal: application < 300 MB")
        print(f"    peak so far (VmHWM)    application {opened['app_peak']:9.1f} MiB  server"
              f" {opened['server_peak']:7.1f} MiB   goal: application < 300 MB")
    print_screens(screens)


def print_screens(screens):
    titles = {"detail": "a save's detail", "gallery": "the Gallery", "reflect": "Reflect"}
    for order, drawn_by, opened in screens:
        print(f"  screens opened in turn ({', '.join(titles[screen] for screen in order)}; a start of its own"
              f" opening to Your Saves, drawn by {drawn_by}; each seen on screen, its memory once it settled)")
        for screen, figures in opened:
            print(f"    {titles[screen]:<22} application {figures['app']:9.1f} MiB  peak {figures['app_peak']:7.1f} MiB"
                  f"   server {figures['server']:7.1f} MiB   goal: every peak <= 240 MiB"
                  f"   (of the application's, the graphics driver's mappings {figures['driver']:.1f} MiB)")


if __name__ == "__main__":
    main()
