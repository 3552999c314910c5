"""The Windows program streaming under Wine, whose Core Audio serves a private
PulseAudio server's sources as endpoints. Wine has no exclusive capture, so the
program is the test build (VELMORAVAD_TEST_SHARED_MODE): its application
endpoints open in shared mode with the exclusive streams' 100 ms buffer, and
everything else is the product.

Every source channel carries the counted pattern (its tag in the high bits, the
frame number in the low 11), fed in real time; the announcement channels get a
counted clip through the real named pipe from velmoravad-announce.exe, itself
under Wine. Every source plays without a break from its first frame on. Wine's
buffers hold 100 ms on the application endpoints and only its default few
periods on the live input, so what holds the process up for longer (a reader's
stall, a loaded machine) breaks the audio off: the live input, in the same
process, is the yardstick of such breaks, and the stall's are figures. A break
of one stream alone is explained where the test build's delivery log shows
that Wine gave its audio late (DeliveryLogs in the harness). Figures (block
lateness, what the stall lost, the losses, the close, the timer) are printed,
never asserted.

Usage: wine_streaming_test.py AGGREGATE_EXE ANNOUNCE_EXE [--timer-probe TICK_WAIT_LATENESS_EXE]
(WINEPREFIX names a prefix made with `wine wineboot -i`.)"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from process_harness import (COUNTER_MASK, FRAMES_PER_SECOND, FRAMES_PER_TICK, NEAR_FRAMES,
                             TICK_SECONDS, WINDOWS_EOL as EOL, WINE_ENDPOINT_ID as WINE_ID,
                             CountedWalk, DeliveryLogs, PrivatePulseServer, StreamingProcess,
                             broke_near, counted_stereo, delivery_log_disagrees, frames_of,
                             frames_per_second, run, schedule_lateness, start_counted_feeds,
                             start_server_with_sources, starved, wine_endpoint_id,
                             wine_environment)

EXECUTABLE = None
ANNOUNCE = None
TIMER_PROBE = None

# (name, description, channels, tag of its first channel); added in this
# scrambled order. Wine's driver takes 1 and 2 channels only: the program asks
# every stream of more than two for front left and right, and Wine wants one
# speaker in the mask per channel.
SOURCES = [("app3", "VelmoraDSP Application 3 Output", 2, 3),
           ("mic", "Studio Mic", 2, 8),
           ("app1", "VelmoraDSP Application 1 Output", 1, 1)]
APPLICATION_ORDER = ["app1", "app3"]
ANNOUNCEMENT_TAG = 10
ANNOUNCEMENT_SECONDS = 3
STALL_AFTER_BLOCK = 250
STALL_SECONDS = 0.3
# The blocks after a stall in which its losses and its catch-up fall: the
# reader's 300 ms, the pipe's 64 KiB that the program wrote ahead, the
# catch-up, and as much again.
STALL_BLOCKS = 100
STALL_FRAMES = range(STALL_AFTER_BLOCK * FRAMES_PER_TICK,
                     (STALL_AFTER_BLOCK + STALL_BLOCKS) * FRAMES_PER_TICK)
# A source's audio begins within this many frames of the stream's start: its
# first packets, and the tick they wait.
BEGINS_WITHIN_FRAMES = 50 * FRAMES_PER_TICK
# The announcement source's queue bound, the lead velmoravad-announce keeps
# ahead of real time, and what a pipe holds that its reader has not read yet.
ANNOUNCEMENT_QUEUE_SECONDS = 1.0
WRITER_LEAD_SECONDS = 0.04
PIPE_BYTES = 65536
STOPPED_LINE = b"aggregate_stopped reason=stdout_closed" + EOL
DEVICE_INVALIDATED_REPORT = b"Capture read failed: 0x88890004" + EOL


def blocks_near(frame_index, blocks):
    """The indices of `blocks` within NEAR_FRAMES of output frame `frame_index`."""
    block = frame_index // FRAMES_PER_TICK
    reach = NEAR_FRAMES // FRAMES_PER_TICK
    return range(max(0, block - reach), min(len(blocks), block + reach + 1))


def unexplained(gaps, reference_gaps, blocks):
    """The gaps away from the stall with none of `reference_gaps` within
    NEAR_FRAMES of them and that are not audio Wine gave late (`blocks`, the
    endpoint's delivery log: see starved), but for one tick of silence after
    the stall. The stall loses audio in Wine's buffers, and in some runs a
    source comes out of the catch-up a tick short of the slack it began with
    (its catch-up plays a tick less silence than the stall lost): its next late
    packet then plays a tick of silence, once, and gives the slack back."""
    found = [gap for gap in gaps if gap.index not in STALL_FRAMES and
             not broke_near(gap.resumes, reference_gaps) and not starved(gap, blocks)]
    slack_back = next((gap for gap in found if gap.index >= STALL_FRAMES.stop and not gap.jump
                       and gap.silent == FRAMES_PER_TICK), None)
    return [gap for gap in found if gap is not slack_back]


def percentile(sorted_values, fraction):
    return sorted_values[min(len(sorted_values) - 1, int(fraction * len(sorted_values)))]


class WineStreamingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Wine keeps the id to the source's name, on every server of the tests.
        server = PrivatePulseServer()
        try:
            cls.microphone_id = wine_endpoint_id(server, EXECUTABLE, "mic", 2)
        finally:
            server.stop()

    def start_announcement(self, server):
        clip = Path(tempfile.mkdtemp()) / "announcement.raw"
        self.addCleanup(clip.unlink)
        frames = ANNOUNCEMENT_SECONDS * FRAMES_PER_SECOND
        clip.write_bytes(counted_stereo(ANNOUNCEMENT_TAG, frames))
        # Wine's Z: drive is the Linux root. The writer waits for the pipe,
        # which exists once the stream runs.
        writer = subprocess.Popen(["wine", ANNOUNCE, "--raw", "--quiet", "--wait", "30",
                                   "Z:" + str(clip)], env=wine_environment(server),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        self.addCleanup(writer.kill)
        return writer, frames

    def test_every_channel_streams_whole_in_order_and_on_time(self):
        server = start_server_with_sources(self, SOURCES)
        feeds = start_counted_feeds(self, server, SOURCES, 30)
        writer, clip_frames = self.start_announcement(server)
        channels = sum(source[2] for source in SOURCES) + 2
        delivery = DeliveryLogs(wine_environment(server))
        self.addCleanup(delivery.cleanup)
        stream = StreamingProcess(["wine", EXECUTABLE, "--live-input-id", self.microphone_id],
                                  delivery.environment, channels * 2 * FRAMES_PER_TICK)
        self.assertTrue(stream.read_blocks(400, STALL_AFTER_BLOCK, STALL_SECONDS), stream.error)
        feeds["app3"].stop()  # its channels turn to zeros; the others go on
        self.assertTrue(stream.read_blocks(300), stream.error)
        closed = stream.close_reader()
        status, ended = stream.wait()

        self.assertRegex(stream.error, b"^" + re.escape(
            b"slot=1 channels=1 name=VelmoraDSP Application 1 Output id=") + WINE_ID + EOL +
            re.escape(b"slot=3 channels=2 name=VelmoraDSP Application 3 Output id=") + WINE_ID +
            EOL + re.escape(
                b"live_input channels=2 name=Studio Mic id=" + self.microphone_id + EOL +
                b"aggregate_flushed milliseconds=2500" + EOL +
                b"aggregate_running endpoints=2 application_channels=3 live_input_channels=2 "
                b"announcement_channels=2 channels=7 sample_rate=48000" + EOL + STOPPED_LINE) +
            b"$")
        self.assertEqual(status, 0)
        with writer.stderr:
            self.assertEqual(writer.wait(timeout=30), 0, writer.stderr.read())
        # Nothing before the startup flush has passed.
        self.assertGreaterEqual(stream.arrivals[0] - stream.started, 2.5)

        walked = self.walk_sources(stream.blocks, channels)
        # Every source plays without a break from its first frame on, away from
        # the reader's stall (where Wine's buffers overflow). A break on an
        # application endpoint must show on the live input too: its shared
        # stream has Wine's default buffer, a third of theirs, so whatever held
        # the process up (a loaded machine) cost it frames as well. Or it is
        # audio that Wine's thread of that stream alone gave late, as the
        # endpoint's delivery log shows. A break of theirs alone is the program's.
        for name, walk in walked.items():
            self.assertIsNotNone(walk.begins, name + " never sounded")
            self.assertLess(walk.begins, BEGINS_WITHIN_FRAMES, name + " began late")
        delivered = delivery.of_applications(stream.error, APPLICATION_ORDER)
        for name in APPLICATION_ORDER:
            blocks = delivered[name]
            self.assertIsNone(delivery_log_disagrees(walked[name], blocks, len(stream.blocks)))
            self.assertEqual(unexplained(walked[name].gaps, walked["mic"].gaps, blocks), [],
                             name + " broke off where the live input did not")
        for name, walk in walked.items():
            if name == "app3":
                self.assertTrue(all(sample == 0 for frame in walk.frames[-200 * FRAMES_PER_TICK:]
                                    for sample in frame), "app3 after its feed stopped")
            else:
                self.assertTrue(any(frame[0] for frame in walk.frames[-50 * FRAMES_PER_TICK:]),
                                name + " at the end")

        # The clip whole, but for what a queue of one second cannot hold while
        # the program falls further behind the writer than that (the writer's
        # lead included): the reader sees the program's lateness less the
        # blocks it wrote ahead into the pipe, and a tick.
        lateness = schedule_lateness(stream.arrivals)
        announced = CountedWalk(frames_of(stream.blocks, channels, channels - 2, 2),
                                ANNOUNCEMENT_TAG, "announcement")
        block_bytes = channels * 2 * FRAMES_PER_TICK
        held_up_seconds = (ANNOUNCEMENT_QUEUE_SECONDS - WRITER_LEAD_SECONDS -
                           (PIPE_BYTES / block_bytes + 1) * TICK_SECONDS)
        losses = [(gap, max(lateness[block] for block in blocks_near(gap.resumes, lateness)))
                  for gap in announced.gaps if gap.jump]
        self.assertEqual([loss for loss in losses if loss[1] < held_up_seconds], [],
                         "announcement frames lost (each beside the reader's lateness near it, "
                         "in seconds)")
        if not losses:
            self.assertEqual(announced.audible, clip_frames, "announcement frames lost")

        # The long-run rate across the stall: the due blocks ran back to back.
        self.assertGreaterEqual(stream.arrivals[-1] - stream.arrivals[0], 5)
        rate = frames_per_second(stream.arrivals)
        self.assertLess(abs(rate / FRAMES_PER_SECOND - 1), 0.01, rate)
        self.print_figures(lateness, walked, rate, stream.error_arrival - closed, ended - closed)

    def walk_sources(self, blocks, channels):
        """Each source's frames, by name, walked in their channels of the frame."""
        walked = {}
        first = 0
        for name in APPLICATION_ORDER + ["mic"]:
            source_channels, tag = next((c, t) for n, _, c, t in SOURCES if n == name)
            walked[name] = CountedWalk(frames_of(blocks, channels, first, source_channels), tag,
                                       name)
            first += source_channels
        return walked

    @staticmethod
    def print_figures(lateness, walked, rate, stopped_seconds, ended_seconds):
        steady = sorted(late * 1000 for index, late in enumerate(lateness)
                        if not STALL_AFTER_BLOCK <= index < STALL_AFTER_BLOCK + STALL_BLOCKS)
        print("\nunder Wine, %d blocks: rate %.1f frames/s; block lateness away from the stall "
              "p50 %.2f ms, p99 %.2f ms, max %.2f ms; after the reader's close the stopped line "
              "came in %.3f s, the end of the process in %.3f s"
              % (len(lateness), rate, percentile(steady, 0.5), percentile(steady, 0.99),
                 steady[-1], stopped_seconds, ended_seconds))
        for name, walk in walked.items():
            jumped = sum(gap.jump for gap in walk.gaps if gap.index in STALL_FRAMES)
            elsewhere = [gap for gap in walk.gaps if gap.index not in STALL_FRAMES]
            # The pattern counts modulo 2048 frames. Caught up before and after,
            # the stream played as much silence as the source lost across it.
            silence = sum(1 for index in STALL_FRAMES
                          if not any(walk.frames[index]))
            lost = jumped + round((silence - jumped) / (COUNTER_MASK + 1)) * (COUNTER_MASK + 1)
            print("%s: began at frame %d; the %d ms reader stall lost about %d frames (%.0f ms; "
                  "its catch-up played %d frames of silence); elsewhere %d breaks (%d frames "
                  "lost, %d of silence)"
                  % (name, walk.begins, STALL_SECONDS * 1000, lost, lost / 48, silence,
                     len(elsewhere), sum(gap.jump for gap in elsewhere),
                     sum(gap.silent for gap in elsewhere)))

    def stream_until_loss(self, lose):
        """Streams the application endpoints, loses something mid-run, then reads
        on for two seconds or until the stream ends. Wine reports the loss as
        Windows does (AUDCLNT_E_DEVICE_INVALIDATED) only when a packet was
        waiting as the stream died; otherwise its streams go quiet. Either way
        the run ends cleanly: with the one failure report and status 1, or with
        the reader's close, status 0. Returns the run and whether it ended by
        itself."""
        sources = [source for source in SOURCES if source[0] != "mic"]
        server = start_server_with_sources(self, sources)
        start_counted_feeds(self, server, sources, 20)
        channels = sum(source[2] for source in sources) + 2
        stream = StreamingProcess(["wine", EXECUTABLE], wine_environment(server),
                                  channels * 2 * FRAMES_PER_TICK)
        self.assertTrue(stream.read_blocks(20), stream.error)
        lose(server)
        ended_by_itself = not stream.read_blocks(200)
        if not ended_by_itself:
            stream.close_reader()
        status, _ = stream.wait()
        self.assertTrue(stream.error.startswith(b"slot=1 "), stream.error)
        if ended_by_itself:
            self.assertTrue(stream.error.endswith(EOL + DEVICE_INVALIDATED_REPORT), stream.error)
            self.assertEqual(stream.error.count(b" failed: "), 1, stream.error)
            self.assertEqual(status, 1)
        else:
            self.assertTrue(stream.error.endswith(b"sample_rate=48000" + EOL + STOPPED_LINE),
                            stream.error)
            self.assertEqual(status, 0)
        print("\n%s: %s" % (self.id().rsplit(".", 1)[-1],
                            "Wine reported it, the run ended with status 1" if ended_by_itself
                            else "Wine reported nothing, the run went on to its reader's close"))
        return stream, channels, ended_by_itself

    def test_a_source_that_disappears_ends_the_run_or_falls_silent(self):
        stream, channels, ended = self.stream_until_loss(lambda server: server.remove("app3"))
        if not ended:
            last = stream.blocks[-100:]
            self.assertTrue(all(sample == 0 for frame in frames_of(last, channels, 1, 2)
                                for sample in frame), "app3 after it went")
            self.assertTrue(any(frame[0] != 0 for frame in frames_of(last, channels, 0, 1)),
                            "app1 after app3 went")

    def test_an_audio_server_that_goes_away_ends_the_run_or_falls_silent(self):
        stream, channels, ended = self.stream_until_loss(lambda server: server.kill())
        if not ended:
            self.assertTrue(all(sample == 0 for frame in frames_of(stream.blocks[-100:],
                                                                   channels, 0, channels)
                                for sample in frame))

    def test_timer_figures(self):
        if TIMER_PROBE is None:
            self.skipTest("no timer probe given")
        probe = run(["wine", TIMER_PROBE, "500"], dict(os.environ, WINEDEBUG="-all"))
        self.assertEqual(probe.status, 0, probe.error)
        self.assertRegex(probe.output, rb"high-resolution waitable timer|Sleep with the timer")
        print("\ntick waits under Wine (the loop's own): " + probe.output.decode().replace(
            EOL.decode(), "; "))


if __name__ == "__main__":
    EXECUTABLE = sys.argv.pop(1)
    ANNOUNCE = sys.argv.pop(1)
    if sys.argv[1:2] == ["--timer-probe"]:
        TIMER_PROBE = sys.argv.pop(2)
        sys.argv.pop(1)
    unittest.main(verbosity=2)
