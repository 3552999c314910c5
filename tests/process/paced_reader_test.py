"""A reader that plays the stream at real time after a stall: the program keeps
behind its schedule for good, and a source that starts, stops and starts again
meanwhile must still be heard, every frame of it. On private PulseAudio and
PipeWire servers with the Linux program, and under Wine with the Windows test
build (VELMORAVAD_TEST_SHARED_MODE) over a PulseAudio server.

The reader takes blocks as they come for 2 s of the stream, stalls 0.5 s, then
reads one block every 10 ms on an absolute schedule of its own, so that the
program's loop runs as far behind as the reader stalled until the end. One
application endpoint streams throughout, and so does the live input; a second
application endpoint is fed only from 5.0 s to 7.5 s of the run and from 9.0 s
on, while the program runs behind. A pipe source whose feed has stopped sends
nothing on PulseAudio, so that the endpoint's queue runs dry, and silence on
PipeWire. Every source carries the counted pattern, fed in real time from the
moment the stream runs, and parec records each beside the program from before
that moment: each source is judged beside what the server's own client got in
the same run (BesideServer in the harness): every frame of it in order from its
first, silence only where that client waited as long or heard silence, but for
the tick each start of audio waits; a frame is lost to the program only where
the server gave it to the program's own stream too (the stand-in logs what it
was given: ReceivedAudio). Under Wine, whose own buffers lose audio
wherever the process is held up for longer than they hold (the stall, a loaded
machine), the live input is the yardstick instead, as in the Wine streaming
tier (see PacedReaderUnderWineTest.check_source).

Usage: paced_reader_test.py PATH_TO_velmoravad-aggregate [unittest arguments]
       paced_reader_test.py --wine AGGREGATE_EXE [unittest arguments]
       paced_reader_test.py PATH_TO_velmoravad-aggregate --runs N [--server pulseaudio|pipewire]
The last form plays the scenario N times on each server asked for (both by
default) and prints what every run heard of every source; it exits non-zero if
any run failed. Under Wine, WINEPREFIX names a prefix made with `wine wineboot -i`."""

import argparse
import re
import sys
import time
import unittest

from process_harness import (FRAMES_PER_SECOND, FRAMES_PER_TICK, NEAR_FRAMES, TICK_SECONDS,
                             WINDOWS_EOL, WINE_ENDPOINT_ID, BesideServer, CountedWalk,
                             DeliveryLogs, PrivatePipeWireServer, PrivatePulseServer,
                             ReceivedAudio, ServerRecording, StreamingProcess, broke_near,
                             delivery_log_disagrees, frames_of, schedule_lateness, starved,
                             wine_endpoint_id, wine_environment)

BINARY = None
WINE_EXECUTABLE = None

# (name, description, channels, tag of its first channel); added in this
# scrambled order. The frame's channels: app1, app2, mic, the announcement's two.
SOURCES = [("mic", "Studio Mic", 2, 8),
           ("app2", "VelmoraDSP Application 2 Output", 2, 2),
           ("app1", "VelmoraDSP Application 1 Output", 1, 1)]
CHANNEL_ORDER = ["app1", "app2", "mic"]
CHANNELS = 7
BLOCK_BYTES = CHANNELS * 2 * FRAMES_PER_TICK
RUNNING_LINE = (b"aggregate_running endpoints=2 application_channels=3 live_input_channels=2 "
                b"announcement_channels=2 channels=7 sample_rate=48000")
STATUS_LINES = (
    b"slot=1 channels=1 name=VelmoraDSP Application 1 Output id=app1\n"
    b"slot=2 channels=2 name=VelmoraDSP Application 2 Output id=app2\n"
    b"live_input channels=2 name=Studio Mic id=mic\n"
    b"aggregate_flushed milliseconds=2500\n" + RUNNING_LINE + b"\n"
    b"aggregate_stopped reason=stdout_closed\n")
# The run, in seconds from the program's start: the reader takes blocks as they
# come until READ_FAST_UNTIL, stalls until STALL_UNTIL, then plays them at real
# time until RUN_ENDS. app2 is fed in the spans of APP2_FED.
READ_FAST_UNTIL = 4.5
STALL_UNTIL = 5.0
APP2_FED = [(5.0, 7.5), (9.0, None)]
RUN_ENDS = 11.5
# An application endpoint's exclusive buffer on the Linux stand-in, in frames.
BUFFER_FRAMES = 4800
# A source still streaming shows audio in the program's last ticks.
END_TICKS = 20


class PacedRun:
    """One run of the scenario on a fresh server of `server_class`, of the
    Linux program or, given `wine_executable`, of that .exe under Wine."""

    def __init__(self, server_class, wine_executable=None):
        self.wine_executable = wine_executable
        self._judged = None
        self.status = None
        self.server = server_class()
        self.received = None if wine_executable else ReceivedAudio(self.server.environment)
        self.given = {}
        self.delivery = DeliveryLogs(wine_environment(self.server)) if wine_executable else None
        self.delivered = {}
        try:
            if wine_executable is not None:
                # Wine keeps an endpoint's id to its source's name.
                self.microphone = wine_endpoint_id(self.server, wine_executable, "mic", 2)
            for name, description, channels, _ in SOURCES:
                self.server.add_source(name, description, channels)
            self.recordings = {name: ServerRecording(self.server.environment, name, channels)
                               for name, _, channels, _ in SOURCES}
            self.feeds = []
            try:
                self.play()
            finally:
                for feed in self.feeds:
                    feed.stop()
                for recording in self.recordings.values():
                    recording.stop()
            if self.received:
                self.given = {name: self.received.frames(name, channels)
                              for name, _, channels, _ in SOURCES}
            if self.delivery and not self.stream_ended:
                self.delivered = self.delivery.of_applications(self.run.error, ["app1", "app2"])
        finally:
            self.server.stop()
            for log in (self.received, self.delivery):
                if log:
                    log.cleanup()

    def command(self):
        if self.wine_executable is None:
            return [BINARY, "--live-input-id", "mic"], self.received.environment
        return (["wine", self.wine_executable, "--live-input-id", self.microphone.decode()],
                self.delivery.environment)

    def feed(self, name, seconds, first_frame=0):
        tag = next(t for n, _, _, t in SOURCES if n == name)
        feed = self.server.start_feed(name, "counted", round(seconds * FRAMES_PER_SECOND), tag,
                                      first_frame=first_frame)
        self.feeds.append(feed)

    def play(self):
        command, environment = self.command()
        run = self.run = StreamingProcess(command, environment, BLOCK_BYTES)
        self.stream_ended = not run.wait_for_line(RUNNING_LINE)
        if self.stream_ended:
            return
        for name in ("app1", "mic"):
            self.feed(name, RUN_ENDS)
        app2 = [(start, end, False) for start, end in APP2_FED]
        first_frame = 0
        while True:
            elapsed = time.monotonic() - run.started
            if elapsed >= RUN_ENDS:
                break
            for index, (start, end, started) in enumerate(app2):
                if not started and elapsed >= start:
                    # Each feed ends by itself; the next goes on where it ended.
                    seconds = (end if end is not None else RUN_ENDS) - start
                    self.feed("app2", seconds, first_frame)
                    first_frame += round(seconds * FRAMES_PER_SECOND)
                    app2[index] = (start, end, True)
            if elapsed < READ_FAST_UNTIL:
                read = run.read_blocks(1)
            elif elapsed < STALL_UNTIL:
                time.sleep(STALL_UNTIL - elapsed)
                continue
            else:
                read = run.read_paced(1)
            if not read:
                self.stream_ended = True
                return
        run.close_reader()
        self.status, _ = run.wait(timeout=10)

    def judged(self):
        """Each source's BesideServer, by name; its walk as `walk`."""
        if self._judged is None:
            ticks = self.run.ticks_begun_by()
            self._judged = {}
            first = 0
            for name in CHANNEL_ORDER:
                channels, tag = next((c, t) for n, _, c, t in SOURCES if n == name)
                walk = CountedWalk(frames_of(self.run.blocks, CHANNELS, first, channels), tag,
                                   name)
                # The Linux stand-in's exclusive streams hand out whole buffers.
                exclusive = name.startswith("app") and self.wine_executable is None
                self._judged[name] = BesideServer(
                    name, walk, tag, self.recordings[name], ticks,
                    BUFFER_FRAMES if exclusive else None, self.given.get(name))
                self._judged[name].walk = walk
                first += channels
        return self._judged

    def behind(self):
        """How far behind its schedule the program ended (seconds)."""
        return min(schedule_lateness(self.run.arrivals)[-100:])

    def failed(self):
        return (self.stream_ended or self.status != 0 or
                any(one.faults for one in self.judged().values()))

    def describe(self):
        if self.stream_ended:
            return "the stream ended early: %r" % self.run.error
        # Under Wine, beside what the server's client got, but not judged by it.
        return "; ".join("%s heard %d of %d frames%s" % (
            name, one.heard, one.offered,
            " (%s)" % " / ".join(map(str, one.faults))
            if one.faults and self.wine_executable is None else "")
            for name, one in self.judged().items()) + "; behind by %.2f s" % self.behind()


class PacedReaderTest(unittest.TestCase):
    SERVER = PrivatePulseServer

    def play(self):
        return PacedRun(self.SERVER)

    def check_status_lines(self, error):
        self.assertEqual(error, STATUS_LINES)

    def unexplained(self, paced, name):
        """The faults of source `name` that count against the program."""
        return paced.judged()[name].faults

    def test_every_source_is_heard_while_the_program_runs_behind(self):
        paced = self.play()
        self.assertFalse(paced.stream_ended, paced.run.error)
        self.check_status_lines(paced.run.error)
        self.assertEqual(paced.status, 0)
        # The premise: the program kept behind by what the reader's stall took.
        self.assertGreater(paced.behind(), (STALL_UNTIL - READ_FAST_UNTIL) * 0.8)
        for name in CHANNEL_ORDER:
            self.check_source(paced, name)
        print("\n" + paced.describe())

    def check_source(self, paced, name):
        judged = paced.judged()[name]
        self.assertEqual([str(fault) for fault in judged.faults], [], name)
        # Still heard in the last ticks: nothing is held back for good.
        last_ticks = judged.walk.frames[-END_TICKS * FRAMES_PER_TICK:]
        self.assertTrue(any(any(frame) for frame in last_ticks), name + " is not heard at the end")


class PacedReaderOnPipeWireTest(PacedReaderTest):
    SERVER = PrivatePipeWireServer


class PacedReaderUnderWineTest(PacedReaderTest):
    def setUp(self):
        if WINE_EXECUTABLE is None:
            self.skipTest("no Windows test build given (--wine)")

    def play(self):
        return PacedRun(PrivatePulseServer, WINE_EXECUTABLE)

    def check_source(self, paced, name):
        """Wine's buffers break its streams off wherever the process is held up
        for longer than they hold (the reader's stall, a loaded machine), which
        the server's client does not see, and they lose more than the counter
        tells apart: the live input, a stream of the same process with a third
        of their buffer, is the yardstick. A break of an application endpoint is
        Wine's where the live input broke too, or where its delivery log shows
        that Wine gave its audio late (see starved in the harness); app2 is
        silent once for as long as its feed stopped (as long as the server's
        client waited, give or take a tick)."""
        walk = paced.judged()[name].walk
        self.assertIsNotNone(walk.begins, name + " never sounded")
        if name == "mic":
            return
        microphone = paced.judged()["mic"].walk
        breaks = microphone.gaps
        blocks = paced.delivered.get(name, [])
        self.assertIsNone(delivery_log_disagrees(walk, blocks, len(paced.run.blocks)))
        unexplained = [gap for gap in walk.gaps
                       if not broke_near(gap.resumes, breaks) and not starved(gap, blocks)]
        if name == "app2":
            times = [time for _, time in paced.recordings["app2"].arrivals]
            fed_stopped = max(later - earlier for earlier, later in zip(times, times[1:]))
            pause = next((gap for gap in unexplained if not gap.jump and gap.silent <= (
                fed_stopped + TICK_SECONDS) * FRAMES_PER_SECOND), None)
            unexplained = [gap for gap in unexplained if gap is not pause]
        self.assertEqual(unexplained, [], name + " broke off where the live input did not")
        # Still heard in the last ticks, unless the live input broke there too.
        end = len(walk.frames) - END_TICKS * FRAMES_PER_TICK
        self.assertTrue(any(any(frame) for frame in walk.frames[end:]) or
                        any(gap.index >= end - NEAR_FRAMES for gap in breaks) or
                        microphone.silent_at_end > 0, name + " is not heard at the end")

    def check_status_lines(self, error):
        lines = [b"slot=1 channels=1 name=VelmoraDSP Application 1 Output id=",
                 b"slot=2 channels=2 name=VelmoraDSP Application 2 Output id=",
                 b"live_input channels=2 name=Studio Mic id="]
        self.assertRegex(error, b"^" + b"".join(
            re.escape(line) + WINE_ENDPOINT_ID + WINDOWS_EOL for line in lines) + re.escape(
                b"aggregate_flushed milliseconds=2500" + WINDOWS_EOL + RUNNING_LINE + WINDOWS_EOL +
                b"aggregate_stopped reason=stdout_closed" + WINDOWS_EOL) + b"$")


def run_many(runs, servers):
    """Plays the scenario `runs` times on each of `servers`; whether all held."""
    held = True
    for server_class in servers:
        passed = 0
        for number in range(1, runs + 1):
            with open("/proc/loadavg") as file:
                load = " ".join(file.read().split()[:3])
            paced = PacedRun(server_class)
            passed += not paced.failed()
            print("%s run %d (load %s): %s%s" % (server_class.NAME, number, load,
                                                 "FAILED: " if paced.failed() else "",
                                                 paced.describe()), flush=True)
        print("%s: %d of %d runs heard every source" % (server_class.NAME, passed, runs))
        held = held and passed == runs
    return held


if __name__ == "__main__":
    if sys.argv[1:2] == ["--wine"]:
        WINE_EXECUTABLE = sys.argv.pop(2)
        sys.argv.pop(1)
        sys.argv.append("PacedReaderUnderWineTest")
    else:
        BINARY = sys.argv.pop(1)
    if "--runs" in sys.argv:
        parser = argparse.ArgumentParser()
        parser.add_argument("--runs", type=int, required=True)
        parser.add_argument("--server", choices=["pulseaudio", "pipewire"])
        options = parser.parse_args()
        chosen = {"pulseaudio": [PrivatePulseServer], "pipewire": [PrivatePipeWireServer],
                  None: [PrivatePulseServer, PrivatePipeWireServer]}[options.server]
        sys.exit(0 if run_many(options.runs, chosen) else 1)
    unittest.main(verbosity=2)
