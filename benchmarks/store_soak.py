#!/usr/bin/env python3
"""A bounded soak of one machine's registry store (run by hand, never by CTest).

For a few minutes, on one new machine: writers that each add values of their own with
`winsim reg add`, readers (`reg query`), firewall exceptions added and removed by `Tarquent`,
imports of both roots, snapshots, and writers and imports killed (SIGKILL) at random moments.
Then the machine's integrity (both databases pass SQLite's integrity check on a copy of the
database files alone, and `winsim snapshot` takes the machine) and a count of every write that
reported success: each must be there.

    python3 benchmarks/store_soak.py [BUILD_DIR] [SECONDS]

BUILD_DIR defaults to build/linux, SECONDS to 180.
"""

import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/linux"
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 180.0
WINSIM = os.path.join(BUILD, "winsim/tools/winsim")
TARQUENT = os.path.join(BUILD, "firewall_exceptions/Tarquent")
WRITERS = 6
READERS = 3

machine = tempfile.mkdtemp(prefix="winsim-soak-")
env = dict(os.environ, WINSIM_DIR=machine)
deadline = time.monotonic() + SECONDS
lock = threading.Lock()
counts = {"writes": 0, "failed writes": 0, "reads": 0, "failed reads": 0, "exceptions": 0,
          "imports": 0, "killed writes": 0, "snapshots": 0, "kills": 0}
written = {}  # writer -> names of the values whose reg add reported success


def run(args):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE).returncode


def count(name, by=1):
    with lock:
        counts[name] += by


def writer(index):
    names = written.setdefault(index, [])
    key = "HKCU\\Software\\Soak\\W%d" % index
    serial = 0
    while time.monotonic() < deadline:
        name = "V%d" % serial
        serial += 1
        if run([WINSIM, "reg", "add", key, "/v", name, "/d", "x" * random.randint(1, 3000),
                "/f"]) == 0:
            names.append(name)
            count("writes")
        else:
            count("failed writes")


def reader():
    while time.monotonic() < deadline:
        code = run([WINSIM, "reg", "query", "HKCU\\Software\\Soak", "/s"])
        count("reads" if code in (0, 1) else "failed reads")


def firewall():
    serial = 0
    while time.monotonic() < deadline:
        game = "C:\\Games\\Soak%d.exe" % (serial % 20)
        serial += 1
        run([TARQUENT, "-add" if serial % 2 else "-del", game])
        count("exceptions")


def killer(file):
    """Imports of both roots and writers, each killed after a random delay."""
    while time.monotonic() < deadline:
        importing = random.random() < 0.5
        args = ([WINSIM, "reg", "import", file] if importing else
                [WINSIM, "reg", "add", "HKCU\\Software\\Killed", "/v", "K", "/d", "x", "/f"])
        child = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(random.uniform(0, 0.01))
        child.send_signal(signal.SIGKILL)
        child.wait()
        count("kills")
        count("imports" if importing else "killed writes")


def snapshots():
    while time.monotonic() < deadline:
        code = run([WINSIM, "snapshot", "soak", "/f"])
        count("snapshots" if code == 0 else "failed reads")
        time.sleep(0.2)


def main():
    if run([WINSIM, "init", "--windows", "7"]) != 0:
        sys.exit("cannot lay out the machine")
    imported = os.path.join(machine, "both.reg")
    with open(imported, "w") as out:
        out.write("Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Soak]\n\"M\"=\"x\"\n\n"
                  "[HKEY_CURRENT_USER\\Software\\SoakImport]\n\"U\"=\"y\"\n\n")
    threads = [threading.Thread(target=writer, args=(i,)) for i in range(WRITERS)]
    threads += [threading.Thread(target=reader) for _ in range(READERS)]
    threads += [threading.Thread(target=firewall), threading.Thread(target=killer,
                                                                   args=(imported,)),
                threading.Thread(target=snapshots)]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - started

    # Every write that reported success is there.
    lost = 0
    for index, names in written.items():
        listed = subprocess.run([WINSIM, "reg", "query", "HKCU\\Software\\Soak\\W%d" % index],
                                env=env, stdout=subprocess.PIPE, text=True).stdout
        present = {line.split()[0] for line in listed.splitlines() if "REG_SZ" in line}
        lost += sum(1 for name in names if name not in present)
    # Both roots whole, or neither: the import's two keys.
    machine_key = run([WINSIM, "reg", "query", "HKLM\\Software\\Soak"]) == 0
    user_key = run([WINSIM, "reg", "query", "HKCU\\Software\\SoakImport"]) == 0
    # The database files alone, copied, pass SQLite's integrity check.
    integrity = []
    copy = tempfile.mkdtemp(prefix="winsim-soak-copy-")
    for database in ("HKLM.db", "HKCU.db"):
        shutil.copy(os.path.join(machine, "registry", database), copy)
        connection = sqlite3.connect(os.path.join(copy, database))
        integrity.append(connection.execute("PRAGMA integrity_check").fetchone()[0])
        connection.close()
    snapshot = run([WINSIM, "snapshot", "final"]) == 0
    shutil.rmtree(copy, ignore_errors=True)
    shutil.rmtree(machine, ignore_errors=True)

    print("soak of %.0f s: %s" % (elapsed, ", ".join("%s %d" % item for item in counts.items())))
    print("writes that reported success and are missing: %d" % lost)
    print("import of both roots: %s" % ("whole" if machine_key == user_key else "HALF"))
    print("integrity of the database files alone: %s" % ", ".join(integrity))
    print("winsim snapshot of the machine: %s" % ("taken" if snapshot else "FAILED"))
    sound = lost == 0 and machine_key == user_key and integrity == ["ok", "ok"] and snapshot
    sys.exit(0 if sound else 1)


if __name__ == "__main__":
    main()
