#!/usr/bin/env python3
"""This program against its peers, on demand:

    benchmarks/compare_with_peers.py [--pipewire] [--seconds 30] [--sources 8]
                                     [--warm-up 5] [--window 15] [--repeats 3]
                                     [--no-peers] [--wine] [--long SECONDS]
                                     [--floor BARE_TICK_LOOP] [BINARY]

Starts a private PulseAudio server (with --pipewire, PipeWire and its pulse
server) with stereo sources fed in real time, and lets three readers merge all
of them into one interleaved 16-bit stream on a pipe: this program (its
application endpoints), ffmpeg (`-f pulse` inputs merged with `amerge`) and sox
(`-M` with `-t pulseaudio` inputs). Each peer runs twice: as it comes, with
the server's default fragment, and with PULSE_LATENCY_MSEC=10, which makes
libpulse ask for this program's 10 ms of latency. --no-peers leaves ffmpeg and
sox out, and --seconds 0 the whole-process comparison.

- Whole process: every reader at the same time, for the same audio length; each
  one's CPU seconds per audio second and peak resident memory, from the kernel's
  accounting of the finished process. Start-up counts, which flatters a program
  that runs for hours.
- Steady state: one after another on the same server, each one's share of a core
  over a window that starts once its start-up is over, beside the floor: the
  bare tick loop (benchmarks/timing/bare_tick_loop), which only sleeps to each
  10 ms deadline and writes a block of this program's size to the same kind of
  reader. CPU time is the scheduler's own per-thread accounting; then, where
  perf can count them, the system calls per 10 ms over 5 s more. The programs
  take turns REPEATS times, and each figure is the median of its turns, so that
  a moment of load on a shared machine moves no ratio far.
- With --wine, BINARY and the floor are Windows programs run under Wine (in
  the prefix WINEPREFIX names): the shared-mode test build of this program
  (-DVELMORAVAD_TEST_SHARED_MODE=ON, as Wine has no exclusive capture) and the
  bare tick loop built for Windows; the peers are left out. The wineserver's
  CPU over the same windows is shown beside each.
- With --long SECONDS, this program and the floor run side by side for that
  long instead, and each minute's share of a core and this program's resident
  memory (its own, and the server's shared memory it has mapped) are shown, so
  that anything that grows shows."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "process"))
from process_harness import (PrivatePipeWireServer, PrivatePulseServer,  # noqa: E402
                             wine_environment)

FRAMES_PER_SECOND = 48000
# The peers run twice: as they come, asking the server for its default fragment
# (through PipeWire a 64 KiB message, a third of a second, at a time), and with
# libpulse told to ask for this program's 10 ms instead.
PEER_LATENCY_MS = 10
BUILD = Path(__file__).resolve().parent.parent / "build/linux"


def drain(stream, limit, counter):
    """Reads `stream` until `limit` bytes (None: no limit) or its end, then
    closes it."""
    while limit is None or counter[0] < limit:
        chunk = stream.read(65536 if limit is None else min(65536, limit - counter[0]))
        if not chunk:
            break
        counter[0] += len(chunk)
    stream.close()


def start_reading(command, environment, limit=None):
    """The program started with its standard output drained by a thread."""
    process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    counter = [0]
    reader = threading.Thread(target=drain, args=(process.stdout, limit, counter))
    reader.start()
    return process, reader, counter


def cpu_seconds(pid):
    """The CPU time of every thread of process `pid` so far (nanoseconds from
    /proc/PID/task/*/schedstat)."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def whole_processes(readers, environment, seconds):
    runs = []
    for name, command, channels in readers:
        limit = int(seconds * FRAMES_PER_SECOND) * channels * 2
        runs.append((name, *start_reading(command, environment, limit), limit))
    print(f"Whole process: {seconds:g} s of audio, every reader at the same time")
    print(f"{'reader':24} {'CPU s':>8} {'CPU %/audio s':>14} {'peak RSS MiB':>13}")
    for name, process, reader, counter, limit in runs:
        reader.join()
        _, _, usage = os.wait4(process.pid, 0)
        cpu = usage.ru_utime + usage.ru_stime
        # A reader that ends early (a missing input format, say) measured nothing.
        shortfall = "" if counter[0] >= limit else f"  (failed: {counter[0]} of {limit} bytes)"
        print(f"{name:24} {cpu:8.3f} {100 * cpu / seconds:13.2f}% "
              f"{usage.ru_maxrss / 1024:13.1f}{shortfall}")


def system_calls_per_tick(pid, seconds=5):
    """The system calls of process `pid` per 10 ms over `seconds`, counted by
    perf on the raw_syscalls tracepoint; None where perf cannot count them."""
    if shutil.which("perf") is None:
        return None
    counted = subprocess.run(["perf", "stat", "-x", ",", "-e", "raw_syscalls:sys_enter",
                              "-p", str(pid), "--", "sleep", str(seconds)],
                             capture_output=True, text=True)
    for line in counted.stderr.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2] == "raw_syscalls:sys_enter" and fields[0].isdigit():
            return int(fields[0]) / (seconds * 100)
    return None


def wineserver_cpu_seconds():
    """The CPU time so far of the wineserver of our prefix (WINEPREFIX): Wine's
    synchronisation runs there, on the program's behalf."""
    found = subprocess.run(["pgrep", "-x", "wineserver(64)?"], capture_output=True, text=True)
    prefix = f"WINEPREFIX={os.environ.get('WINEPREFIX', '')}".encode()
    total = 0
    for pid in found.stdout.split():
        try:
            if prefix in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
                total += cpu_seconds(int(pid))
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass  # a server that ended meanwhile
    return total


def steady_state(command, environment, warm_up, window, frame_bytes, wine):
    """The program's share of a core over `window` seconds after `warm_up`
    (and the wineserver's meanwhile, under Wine), the share of the stream it
    delivered meanwhile, and its system calls per 10 ms after that."""
    process, reader, counter = start_reading(command, environment)
    try:
        time.sleep(warm_up)
        start, start_cpu, start_bytes = time.monotonic(), cpu_seconds(process.pid), counter[0]
        start_server = wineserver_cpu_seconds() if wine else 0
        time.sleep(window)
        elapsed = time.monotonic() - start
        cpu = cpu_seconds(process.pid) - start_cpu
        server = wineserver_cpu_seconds() - start_server if wine else 0
        delivered = (counter[0] - start_bytes) / (elapsed * FRAMES_PER_SECOND * frame_bytes)
        calls = system_calls_per_tick(process.pid)
    finally:
        process.kill()
        process.wait()
        reader.join()
    return 100 * cpu / elapsed, delivered, calls, 100 * server / elapsed


def steady_states(readers, floor, environment, warm_up, window, repeats, wine):
    print(f"Steady state: {window:g} s after {warm_up:g} s of start-up, one after another, "
          f"median of {repeats} turns")
    server_column = f" {'wineserver':>10}" if wine else ""
    print(f"{'reader':24} {'CPU %':>8} {'x floor':>8} {'calls/10 ms':>12}{server_column}")
    turns = {name: [] for name, _, _ in readers + [floor]}
    for _ in range(repeats):
        for name, command, channels in readers + [floor]:
            turns[name].append(
                steady_state(command, environment, warm_up, window, 2 * channels, wine))
    floor_share = statistics.median(share for share, _, _, _ in turns[floor[0]])
    for name, results in turns.items():
        share = statistics.median(share for share, _, _, _ in results)
        # A reader that stalls or fails leaves the stream short: no figure then.
        delivered = min(delivered for _, delivered, _, _ in results)
        shortfall = "" if delivered > 0.95 else f"  (failed: {delivered:.0%} of the stream)"
        counted = [calls for _, _, calls, _ in results if calls is not None]
        calls = f"{statistics.median(counted):.1f}" if counted else "-"
        server = (f" {statistics.median(server for _, _, _, server in results):9.2f}%"
                  if wine else "")
        print(f"{name:24} {share:7.2f}% {share / floor_share:8.2f} {calls:>12}{server}"
              f"{shortfall}")


def resident_kib(pid):
    """The program's own resident memory (anonymous) and the pages of the
    server's shared memory pools it has mapped, in KiB."""
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, value = line.partition(":")
        if name in ("RssAnon", "RssShmem"):
            fields[name] = int(value.split()[0])
    return fields.get("RssAnon", 0), fields.get("RssShmem", 0)


def long_run(program, floor, environment, seconds, minute=60):
    """This program and the floor side by side for `seconds`: each minute's
    share of a core, and this program's resident memory at its end: its own
    (anonymous) and the server's shared memory it has mapped, which grows as
    the server goes round its pools, up to their size."""
    (_, command, _), (_, floor_command, _) = program, floor
    runs = [start_reading(command, environment), start_reading(floor_command, environment)]
    print(f"Long run: {seconds:g} s, this program and the floor side by side")
    print(f"{'minute':>6} {'CPU %':>8} {'floor %':>8} {'x floor':>8} {'own KiB':>8} "
          f"{'shm KiB':>8}")
    try:
        before = [cpu_seconds(process.pid) for process, _, _ in runs]
        for index in range(1, int(seconds // minute) + 1):
            time.sleep(minute)
            now = [cpu_seconds(process.pid) for process, _, _ in runs]
            shares = [100 * (after - earlier) / minute for after, earlier in zip(now, before)]
            before = now
            own, shared = resident_kib(runs[0][0].pid)
            print(f"{index:6d} {shares[0]:7.3f}% {shares[1]:7.3f}% {shares[0] / shares[1]:8.2f} "
                  f"{own:8d} {shared:8d}", flush=True)
    finally:
        for process, reader, _ in runs:
            process.kill()
            process.wait()
            reader.join()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pipewire", action="store_true")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--sources", type=int, default=8)
    parser.add_argument("--warm-up", type=float, default=5)
    parser.add_argument("--window", type=float, default=15)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--long", type=float, default=0)
    parser.add_argument("--floor", default=str(BUILD / "benchmarks/timing/bare_tick_loop"))
    parser.add_argument("binary", nargs="?", default=str(BUILD / "src/driver/velmoravad-aggregate"))
    arguments = parser.parse_args()
    names = [f"app{slot}" for slot in range(1, arguments.sources + 1)]

    server = PrivatePipeWireServer() if arguments.pipewire else PrivatePulseServer()
    environment = wine_environment(server) if arguments.wine else server.environment
    launcher = ["wine"] if arguments.wine else []
    feeds = []
    try:
        for slot, name in enumerate(names, 1):
            server.add_source(name, f"VelmoraDSP Application {slot} Output", 2)
        ffmpeg = ["ffmpeg", "-nostdin", "-loglevel", "error"]
        for name in names:
            ffmpeg += ["-f", "pulse", "-sample_rate", "48000", "-channels", "2", "-i", name]
        ffmpeg += ["-filter_complex", f"amerge=inputs={len(names)}", "-f", "s16le", "-"]
        sox = ["sox", "-M"]
        for name in names:
            sox += ["-t", "pulseaudio", "-r", "48000", "-c", "2", "-b", "16", name]
        sox += ["-t", "raw", "-e", "signed", "-b", "16", "-"]
        # (name, command, output channels): this program adds the two
        # announcement channels, and so does the floor.
        channels = 2 * len(names)
        readers = [("velmoravad-aggregate", launcher + [arguments.binary], channels + 2)]
        if not (arguments.no_peers or arguments.wine):
            # Each peer as it comes, and asking for this program's latency.
            latency = ["env", f"PULSE_LATENCY_MSEC={PEER_LATENCY_MS}"]
            readers += [("ffmpeg amerge", ffmpeg, channels), ("sox -M", sox, channels),
                        (f"ffmpeg amerge, {PEER_LATENCY_MS} ms", latency + ffmpeg, channels),
                        (f"sox -M, {PEER_LATENCY_MS} ms", latency + sox, channels)]
        floor = ("bare tick loop (floor)", launcher + [arguments.floor, str(channels + 2)],
                 channels + 2)
        # Audio for every turn of every reader and the floor, with time to spare.
        turn_seconds = arguments.warm_up + arguments.window + 5
        feed_seconds = (arguments.seconds + (len(readers) + 1) * arguments.repeats * turn_seconds
                        + arguments.long + 30)
        for name in names:
            feeds.append(server.start_feed(name, "ramp", int(feed_seconds * FRAMES_PER_SECOND)))
        print(f"{len(names)} stereo sources on {server.NAME}" + (" under Wine" * arguments.wine))
        if arguments.long > 0:
            long_run(readers[0], floor, environment, arguments.long)
            return
        if arguments.seconds > 0:
            whole_processes(readers, environment, arguments.seconds)
            print()
        steady_states(readers, floor, environment, arguments.warm_up, arguments.window,
                      arguments.repeats, arguments.wine)
    finally:
        for feed in feeds:
            feed.stop()
        server.stop()


if __name__ == "__main__":
    main()
