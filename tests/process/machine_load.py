#!/usr/bin/env python3
"""Loads the machine as a busy host would, for running the tests under load:

    machine_load.py [--busy-loops 2] [--seconds N] PATH_TO_velmoravad-aggregate

Busy loops hold the cores, and a second streaming job runs beside them: a
private PipeWire server whose four stereo sources are fed in real time, streamed
by the program (in a network namespace of its own, so that its announcement pipe
is its alone) into a reader that takes every block as it comes. Runs until
--seconds have passed or it is stopped (SIGINT or SIGTERM), printing the load
average every ten seconds; then ends everything it started. Exits non-zero if
the second job's program ended by itself."""

import argparse
import signal
import subprocess
import sys
import threading
import time

from process_harness import HERE, PrivatePipeWireServer

SOURCES = 4
CHANNELS = 2
FEED_SECONDS = 24 * 3600


def load_average():
    with open("/proc/loadavg") as file:
        return " ".join(file.read().split()[:3])


def start_streaming_job(binary):
    """The private server, its fed sources and the program reading them; the
    server, the feeds and the program."""
    server = PrivatePipeWireServer()
    feeds = []
    try:
        for index in range(1, SOURCES + 1):
            name = "load%d" % index
            server.add_source(name, "VelmoraDSP Application %d Output" % index, CHANNELS)
            feeds.append(server.start_feed(name, "counted", FEED_SECONDS * 48000,
                                           index * CHANNELS - 1))
        program = subprocess.Popen(["bash", str(HERE.parent / "run_in_own_network.sh"), binary],
                                   env=server.environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except BaseException:
        for feed in feeds:
            feed.stop()
        server.stop()
        raise
    # The reader: every block as it comes.
    threading.Thread(target=lambda: [None for _ in iter(lambda: program.stdout.read(65536), b"")],
                     daemon=True).start()
    return server, feeds, program


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--busy-loops", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=None)
    parser.add_argument("binary")
    arguments = parser.parse_args()

    stopping = threading.Event()
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signal_number, lambda *_: stopping.set())
    loops = [subprocess.Popen(["bash", "-c", "while :; do :; done"], stdin=subprocess.DEVNULL)
             for _ in range(arguments.busy_loops)]
    server, feeds, program = None, [], None
    ended_by_itself = False
    try:
        server, feeds, program = start_streaming_job(arguments.binary)
        started = time.monotonic()
        print("machine_load: %d busy loops and a streaming job of %d sources; load %s"
              % (len(loops), SOURCES, load_average()), file=sys.stderr, flush=True)
        while not stopping.wait(10):
            if program.poll() is not None:
                ended_by_itself = True
                print("machine_load: the streaming job's program ended with status %d"
                      % program.returncode, file=sys.stderr, flush=True)
                break
            print("machine_load: load %s" % load_average(), file=sys.stderr, flush=True)
            if arguments.seconds is not None and time.monotonic() - started >= arguments.seconds:
                break
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        for feed in feeds:
            feed.stop()
        if server is not None:
            server.stop()
    return 1 if ended_by_itself else 0


if __name__ == "__main__":
    sys.exit(main())
