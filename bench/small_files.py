#!/usr/bin/env python3
"""CPU time of many small conversions, where the cost of opening, judging and
placing the output outweighs the samples: 200 conversions of a 44 KB file
into new outputs, then 200 over existing ones, for each build given,
interleaved round by round so that every build meets the same machine.

    python3 bench/small_files.py build/kenrow OTHER/kenrow [--runs 200] [--rounds 5]

CPU time is user + system time of the finished children (os.wait4), summed
over one round; the median round is printed for each build and each kind of
output, with the ratio to the first build.
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile


def canonical16(frames, rate=44100):
    data = bytes((i * 37 + 11) % 256 for i in range(frames * 4))
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def cpu_of(command, cwd):
    pid = os.posix_spawn(command[0], command, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed in {cwd}")
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    builds = [os.path.abspath(b) for b in args.builds]
    rounds = {(b, kind): [] for b in builds for kind in ("new", "existing")}
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(__file__))) as work:
        os.chdir(work)
        with open("in.wav", "wb") as f:
            f.write(canonical16(11000))  # 44 044 bytes
        for _ in range(args.rounds):
            for build in builds:
                for kind in ("new", "existing"):
                    total = 0.0
                    for i in range(args.runs):
                        out = f"out{i}.wav"
                        if kind == "new" and os.path.exists(out):
                            os.unlink(out)
                        total += cpu_of([build, "in.wav", out], work)
                    rounds[(build, kind)].append(total)
    print(f"{args.runs} conversions of a 44 KB file, CPU seconds (user + system), median of {args.rounds} rounds")
    print(f"{'build':60} {'new':>8} {'existing':>9} {'ratio new':>10} {'ratio existing':>15}")
    first = {kind: statistics.median(rounds[(builds[0], kind)]) for kind in ("new", "existing")}
    for build in builds:
        new = statistics.median(rounds[(build, "new")])
        existing = statistics.median(rounds[(build, "existing")])
        print(f"{build:60} {new:8.3f} {existing:9.3f} {new / first['new']:10.3f} {existing / first['existing']:15.3f}")


if __name__ == "__main__":
    main()
