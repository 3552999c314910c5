"""scripts/analyse-stream, which makes scripts/demo a smoke test, passes a
recording only when every channel carries its own tone without a dropout, or
with one only where the server's own client waited as long for the source.

Usage: analyse_stream_test.py PATH_TO_analyse-stream"""

import math
import subprocess
import sys
import tempfile
import unittest
import wave
from pathlib import Path

ANALYSE_STREAM = None


def write_tones(path, frequencies, silences):
    """Half a second of 16-bit PCM at 48 kHz, one tone per channel (0 Hz is
    silence), with `silences` ((channel, first frame, frames) each) cut in."""
    def sample(frame, channel, frequency):
        if any(channel == silent and first <= frame < first + frames
               for silent, first, frames in silences):
            return 0
        return round(8000 * math.sin(2 * math.pi * frequency * frame / 48000))
    with wave.open(str(path), "wb") as file:
        file.setnchannels(len(frequencies))
        file.setsampwidth(2)
        file.setframerate(48000)
        file.writeframes(b"".join(
            sample(frame, channel, frequency).to_bytes(2, "little", signed=True)
            for frame in range(24000) for channel, frequency in enumerate(frequencies)))


class AnalyseStreamTest(unittest.TestCase):
    def test_status_by_what_each_channel_carries(self):
        named = ("slot 1:500", "slot 1:1000", "announcement:1500")
        cases = (  # recorded tones, silences cut in, channels marked, status, text
            ((500, 1000, 1500), (), 0, 0, "with no dropout"),
            ((1000, 500, 1500), (), 2, 1, "2 of 3 channels do not carry their own tone"),
            ((500, 1000, 0), (), 1, 1, "1 of 3 channels do not"),
            # A tick of zeros once the tone has begun, and a tone that begins late.
            ((500, 1000, 1500), ((1, 9600, 480),), 1, 1, " 1 (0.200 s 10 ms) "),
            ((500, 1000, 1500), ((0, 0, 4800),), 0, 0, "with no dropout"),
            ((500, 1000, 1500), ((2, 23000, 1000),), 1, 1, " 1 (0.479 s 21 ms) "),
        )
        with tempfile.TemporaryDirectory() as directory:
            recording = Path(directory) / "recording.wav"
            for recorded, silences, marked, status, text in cases:
                with self.subTest(recorded=recorded, silences=silences):
                    write_tones(recording, recorded, silences)
                    result = subprocess.run([sys.executable, ANALYSE_STREAM, recording, *named],
                                            capture_output=True, text=True, timeout=60)
                    self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                    self.assertEqual(result.stdout.count("<- "), marked, result.stdout)
                    self.assertIn(text, result.stdout)

    def test_a_dropout_is_the_servers_only_where_its_own_client_waited_as_long(self):
        # 40 ms of zeros in slot 1 from 0.2 s of a stream due from 100 s on.
        named = ("slot 1:500", "announcement:1500")
        even = [100 + 0.02 * chunk for chunk in range(30)]
        cases = (  # what the server's client got (chunk times), status, text
            ([time for time in even if not 100.19 < time < 100.24], 0, "the server's)"),
            (even, 1, " 1 (0.200 s 40 ms) "),
            # A wait as long, but over half a second after the dropout.
            ([time for time in even if not 100.79 < time < 100.84] + [100.9], 1,
             " 1 (0.200 s 40 ms) "),
        )
        with tempfile.TemporaryDirectory() as directory:
            recording = Path(directory) / "recording.wav"
            arrivals = Path(directory) / "slot1.arrivals"
            write_tones(recording, (500, 1500), ((0, 9600, 1920),))
            for times, status, text in cases:
                with self.subTest(times=times):
                    arrivals.write_text("".join("%.6f 3840\n" % time for time in times))
                    result = subprocess.run(
                        [sys.executable, ANALYSE_STREAM, "--stream-start", "100",
                         "--waits", "slot 1=%s" % arrivals, recording, *named],
                        capture_output=True, text=True, timeout=60)
                    self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                    self.assertIn(text, result.stdout)


if __name__ == "__main__":
    ANALYSE_STREAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
