"""What the benchmarks that run the Mivo binary share: its child processes by name, and the
private session bus and unlocked keyring a fresh home needs (the application keeps its server's
secrets in the keyring)."""

import os
import signal
import subprocess
import time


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


class Session:
    """A session bus and an unlocked keyring for `env`, which gains the bus's address."""

    def __init__(self, env):
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=env, capture_output=True, text=True, check=True).stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"], self.bus_pid = bus[0], int(bus[1])
        keyring = subprocess.run(["gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"],
                                 input="bench", env=env, capture_output=True, text=True)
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
