"""The Linux program streaming from private PulseAudio and PipeWire servers whose
sources are fed in real time, read by a reader of the test's own and by ffmpeg.

Every source channel carries the counted pattern: its own tag in the high bits and
the frame number in the low 11, so that the reader can tell each channel's place,
order and wholeness. The announcement channels get the same kind of frames from
velmoravad-announce. Every source is fed without a break from the moment the
stream runs, so from its first frame on its audio must go on without one, a
reader's stall included. parec records every source beside the program from
before its feed begins, and each source is judged beside what the server's own
client got in the same run (BesideServer in the harness): every frame from the
first, in order, none lost that the server's client got and the server gave the
program's own stream (the stand-in logs what it was given), and silence only where
that client waited as long for the audio (or heard silence), but for the tick
each start of audio waits.

Usage: streaming_test.py PATH_TO_velmoravad-aggregate PATH_TO_velmoravad-announce"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from process_harness import (ANNOUNCEMENT_SOCAT_ADDRESS, FRAMES_PER_SECOND, FRAMES_PER_TICK,
                             BesideServer, CountedWalk, PrivatePipeWireServer, PrivatePulseServer,
                             ReceivedAudio, ServerRecording, StreamingProcess, counted_stereo,
                             frames_of, frames_per_second, start_counted_feeds,
                             start_server_with_sources)

BINARY = None
ANNOUNCE = None

# (name, description, channels, feed value); added in this scrambled order. A
# source's channel c carries tag value + c.
SOURCES = [("app4", "VelmoraDSP Application 4 Output", 4, 4),
           ("mic", "Studio Mic", 2, 8),
           ("app1", "VelmoraDSP Application 1 Output", 1, 1),
           ("app2", "VelmoraDSP Application 2 Output", 2, 2)]
# The frame's channels: the application endpoints by slot, the live input, then
# the announcement channels (tags 10 and 11).
CHANNEL_ORDER = ["app1", "app2", "app4", "mic"]
ANNOUNCEMENT_TAG = 10
ANNOUNCEMENT_SECONDS = 3
STATUS_LINES = (
    b"slot=1 channels=1 name=VelmoraDSP Application 1 Output id=app1\n"
    b"slot=2 channels=2 name=VelmoraDSP Application 2 Output id=app2\n"
    b"slot=4 channels=4 name=VelmoraDSP Application 4 Output id=app4\n"
    b"live_input channels=2 name=Studio Mic id=mic\n"
    b"aggregate_flushed milliseconds=2500\n"
    b"aggregate_running endpoints=3 application_channels=7 live_input_channels=2 "
    b"announcement_channels=2 channels=11 sample_rate=48000\n")
CHANNELS = 11
BLOCK_BYTES = CHANNELS * 2 * FRAMES_PER_TICK
# A source still streaming shows audio in the program's last ticks.
END_TICKS = 20
# The reader stalls after this many blocks.
STALL_AFTER_BLOCK = 250
# The feed of app2 stops once the reader has had this many blocks.
FEED_STOPPED_AFTER_BLOCK = 400
# An application endpoint's exclusive buffer on the Linux stand-in, in frames.
BUFFER_FRAMES = 4800


class StreamingTest(unittest.TestCase):
    # PulseAudio's pipe source passes on everything its feed writes, but late
    # when the feed is held up (under load). PipeWire's runs on its own clock:
    # now and then it drops a graph cycle, and when the feed falls behind it
    # plays silence, may go on further along the feed, or stays silent for good.
    # On both, parec records each source beside the program.
    SERVER = PrivatePulseServer

    def start_recordings(self, server):
        recordings = {}
        for name, _, channels, _ in SOURCES:
            recordings[name] = ServerRecording(server.environment, name, channels)
            self.addCleanup(recordings[name].stop)
        return recordings

    def check_source(self, name, frames, first_tag, recording, ticks, given):
        """The source judged beside what the server's own client got and what
        the server gave the program."""
        # The Linux stand-in's exclusive streams hand out whole buffers.
        exclusive = name.startswith("app")
        judged = BesideServer(name, CountedWalk(frames, first_tag, name), first_tag, recording,
                              ticks, BUFFER_FRAMES if exclusive else None, given)
        self.assertEqual([str(fault) for fault in judged.faults], [], name)

    def test_every_source_streams_whole_in_order_and_on_time(self):
        server = start_server_with_sources(self, SOURCES, self.SERVER)
        recordings = self.start_recordings(server)
        clip = Path(tempfile.mkdtemp()) / "announcement.raw"
        self.addCleanup(clip.unlink)
        frames = ANNOUNCEMENT_SECONDS * FRAMES_PER_SECOND
        clip.write_bytes(counted_stereo(ANNOUNCEMENT_TAG, frames))
        # The writer waits for the pipe, which exists once the stream runs.
        writer = subprocess.Popen([ANNOUNCE, "--raw", "--quiet", "--wait", "20", str(clip)],
                                  env=server.environment, stdin=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        self.addCleanup(writer.kill)

        received = ReceivedAudio(server.environment)
        self.addCleanup(received.cleanup)
        run = StreamingProcess([BINARY, "--live-input-id", "mic"], received.environment,
                               BLOCK_BYTES)
        self.assertTrue(run.wait_for_line(b"aggregate_running"), run.error)
        feeds = start_counted_feeds(self, server, SOURCES, 30)
        self.assertTrue(run.read_blocks(FEED_STOPPED_AFTER_BLOCK, stall_after=STALL_AFTER_BLOCK),
                        run.error)
        feeds["app2"].stop()  # its channels turn to zeros; the others go on
        self.assertTrue(run.read_blocks(300), run.error)
        closed = run.close_reader()
        status, ended = run.wait(timeout=10)
        for recording in recordings.values():
            recording.stop()

        self.assertEqual(run.error, STATUS_LINES + b"aggregate_stopped reason=stdout_closed\n")
        self.assertEqual(status, 0)
        self.assertLess(ended - closed, 1.0, "the run went on after its reader closed")
        with writer.stderr:
            self.assertEqual(writer.wait(timeout=10), 0, writer.stderr.read())
        # Nothing before the startup flush has passed.
        self.assertGreaterEqual(run.arrivals[0] - run.started, 2.5)

        ticks = run.ticks_begun_by()
        first = 0
        for name in CHANNEL_ORDER:
            channels, value = next((c, v) for n, _, c, v in SOURCES if n == name)
            source_frames = frames_of(run.blocks, CHANNELS, first, channels)
            recording = recordings[name]
            self.check_source(name, source_frames, value, recording, ticks,
                              received.frames(name, channels))
            first += channels
            if name == "app2":
                # Silent to the end once its feed stopped.
                self.assertTrue(all(sample == 0 for frame in source_frames[-200 * FRAMES_PER_TICK:]
                                    for sample in frame))
            elif not any(frame[0] for frame in source_frames[-END_TICKS * FRAMES_PER_TICK:]):
                # The others still carry audio in the last blocks, unless the
                # server's own client heard only silence then too (its latency
                # is the shorter: the last half of that time).
                end = run.arrivals[-1]
                self.assertTrue(recording.silent_between(
                    end - END_TICKS * FRAMES_PER_TICK / FRAMES_PER_SECOND / 2, end),
                    "%s went silent before the end" % name)
        # The clip whole and in order; its writer's pace is its own.
        announced = CountedWalk(frames_of(run.blocks, CHANNELS, first, 2), ANNOUNCEMENT_TAG,
                                "announcement")
        self.assertEqual([gap for gap in announced.gaps if gap.jump], [],
                         "announcement frames lost or repeated")
        self.assertEqual(announced.audible, frames, "announcement frames lost")

        # The long-run rate, across the stall: between the least late blocks
        # of the first and of the last second, which lie on the program's
        # schedule however long a busy machine held the reader or the program.
        self.assertGreaterEqual(run.arrivals[-1] - run.arrivals[0], 5)
        rate = frames_per_second(run.arrivals)
        self.assertLess(abs(rate / FRAMES_PER_SECOND - 1), 0.01, rate)

    def run_until_loss(self, lose):
        """Streams, then loses something mid-run; the run's status and error."""
        server = start_server_with_sources(self, SOURCES, self.SERVER)
        start_counted_feeds(self, server, SOURCES, 20)
        # Without the live input: the application endpoints' 7 channels and the
        # announcement channels.
        run = StreamingProcess([BINARY], server.environment, 9 * 2 * FRAMES_PER_TICK)
        self.assertTrue(run.read_blocks(20), run.error)
        lost = time.monotonic()
        lose(server)
        while run.read_blocks(1):
            pass
        status, ended = run.wait(timeout=10)
        self.assertLess(ended - lost, 1.0, "the run did not end within a second")
        return status, run.error

    def test_a_source_that_disappears_ends_the_run(self):
        status, error = self.run_until_loss(lambda server: server.remove("app2"))
        self.assertTrue(error.endswith(b"\nCapture read failed: 0x88890004\n"), error)
        self.assertEqual(status, 1)

    def test_an_audio_system_that_goes_away_ends_the_run(self):
        status, error = self.run_until_loss(lambda server: server.kill())
        self.assertTrue(error.endswith(b"\nCapture read failed: 0x88890010\n"), error)
        self.assertEqual(status, 1)

    def test_ffmpeg_reads_the_stream_into_a_wav_file(self):
        server = start_server_with_sources(self, SOURCES, self.SERVER)
        start_counted_feeds(self, server, SOURCES, 20)
        layout = json.loads(subprocess.run([BINARY, "--list", "--live-input-id", "mic"],
                                           env=server.environment, capture_output=True,
                                           check=True).stdout)
        wav = Path(tempfile.mkdtemp()) / "stream.wav"
        self.addCleanup(wav.unlink, missing_ok=True)
        program = subprocess.Popen([BINARY, "--live-input-id", "mic"], env=server.environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        reader = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "s16le",
                                 "-ar", "48000", "-ac", str(layout["channels"]), "-i", "-",
                                 "-t", "2", "-y", str(wav)],
                                stdin=program.stdout, capture_output=True, timeout=30)
        program.stdout.close()
        self.assertEqual(program.wait(timeout=10), 0)
        with program.stderr:
            self.assertTrue(program.stderr.read().endswith(
                b"aggregate_stopped reason=stdout_closed\n"))
        self.assertEqual(reader.returncode, 0, reader.stderr)
        probed = json.loads(subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries", "stream=channels,sample_rate,duration",
             "-of", "json", str(wav)], capture_output=True, check=True).stdout)["streams"][0]
        self.assertEqual(probed["channels"], CHANNELS)
        self.assertEqual(probed["sample_rate"], "48000")
        self.assertAlmostEqual(float(probed["duration"]), 2.0, places=2)


class StreamingOnPipeWireTest(StreamingTest):
    SERVER = PrivatePipeWireServer


class AnnouncementPipeDoorsTest(unittest.TestCase):
    """Who may write: a writer of another user is refused; root is let in."""

    def test_a_writer_of_another_user_is_refused_and_root_is_let_in(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to write as another user")
        server = PrivatePulseServer()
        self.addCleanup(server.stop)
        server.add_source("app1", "VelmoraDSP Application 1 Output", 2)
        feed = server.start_feed("app1", "counted", 20 * FRAMES_PER_SECOND, 1)
        self.addCleanup(feed.stop)
        clips = Path(tempfile.mkdtemp())
        clips.chmod(0o755)  # readable by the other user's writer
        for name, tag in (("nobody.raw", 20), ("root.raw", 22)):
            (clips / name).write_bytes(counted_stereo(tag, 4800))
        channels = 4
        run = StreamingProcess([BINARY], server.environment, channels * 2 * FRAMES_PER_TICK)
        self.assertTrue(run.read_blocks(1), run.error)

        def write_as(user_options, clip):
            return subprocess.run(["setpriv", *user_options, "socat", "-u", str(clips / clip),
                                   ANNOUNCEMENT_SOCAT_ADDRESS],
                                  capture_output=True, timeout=30)
        refused = write_as(["--reuid", "65534", "--regid", "65534", "--clear-groups"],
                           "nobody.raw")
        self.assertNotIn(b"Permission denied", refused.stderr)
        self.assertEqual(write_as([], "root.raw").returncode, 0)
        run.read_blocks(50)
        run.close_reader()
        run.wait(timeout=10)
        shutil.rmtree(clips)
        announced = {(sample & 0xFFFF) >> 11 for frame in frames_of(run.blocks[1:], channels, 2, 1)
                     for sample in frame if sample != 0}
        self.assertEqual(announced, {22}, "the tags that reached the announcement channels")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    ANNOUNCE = sys.argv.pop(1)
    unittest.main(verbosity=2)
