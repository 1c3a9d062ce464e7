#!/usr/bin/env python3
"""winsim diff with nothing changed, as a whole process, beside its floor: a walk that only
stats every file of the same drives (find -printf of size, times and inode, all a diff needs
of an unchanged file), one run of each a round, so that the ratio holds on a shared host. For
each number of files, a new Windows 11 machine holds a game of that many empty files, in
folders of 100; a second later (so that no file is racily clean, changed in the second the
snapshot began to read the files, which a diff must read again) a snapshot is taken, then
the rounds run. Each process is started by
peak_memory_probe, which gives its peak memory, CPU time and wall time.

    diff_benchmark.py BUILD_DIR [FILES...]      (default: 1000 10000 100000)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 11


def measure(probe, command, env):
    out = subprocess.run([probe] + command, env=env, capture_output=True, text=True)
    if out.returncode not in (0, 1):  # diff's 1: something changed
        sys.exit(f"{command[0]} exited with {out.returncode}")
    kilobytes, cpu, wall = out.stdout.split()
    return int(kilobytes), float(cpu), float(wall)


def main():
    build = sys.argv[1]
    counts = [int(n) for n in sys.argv[2:]] or [1000, 10000, 100000]
    probe = os.path.join(build, "benchmarks", "peak_memory_probe")
    winsim = os.path.join(build, "winsim", "tools", "winsim")
    print("| files | diff wall | diff CPU | walk wall | walk CPU | / walk wall | / walk CPU "
          "| diff peak RSS |")
    print("|---|---|---|---|---|---|---|---|")
    for count in counts:
        machine = tempfile.mkdtemp(prefix="winsim-diff-benchmark-")
        env = dict(os.environ, WINSIM_DIR=machine)
        try:
            subprocess.run([winsim, "init"], env=env, check=True, capture_output=True)
            game = os.path.join(machine, "drive_c", "Games", "Many")
            for i in range(count):
                folder = os.path.join(game, str(i // 100))
                if i % 100 == 0:
                    os.makedirs(folder)
                open(os.path.join(folder, f"{i}.dat"), "w").close()
            time.sleep(1.1)
            subprocess.run([winsim, "snapshot", "bench"], env=env, check=True,
                           capture_output=True)
            drives = [os.path.join(machine, name) for name in sorted(os.listdir(machine))
                      if name.startswith("drive_")]
            walk = ["/usr/bin/find"] + drives + ["-printf", "%s %T@ %C@ %i\\n"]
            diff, floor = [], []
            for _ in range(ROUNDS):
                floor.append(measure(probe, walk, env))
                diff.append(measure(probe, [winsim, "diff", "bench"], env))
            med = lambda runs, i: statistics.median(run[i] for run in runs)
            ratio = lambda i: statistics.median(d[i] / f[i] for d, f in zip(diff, floor))
            peak = max(run[0] for run in diff) / 1024
            print(f"| {count:,} | {med(diff, 2):.1f} ms | {med(diff, 1):.1f} ms "
                  f"| {med(floor, 2):.1f} ms | {med(floor, 1):.1f} ms | {ratio(2):.2f}x "
                  f"| {ratio(1):.2f}x | {peak:.1f} MB |", flush=True)
        finally:
            shutil.rmtree(machine)


if __name__ == "__main__":
    main()
