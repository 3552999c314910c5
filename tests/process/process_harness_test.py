"""The harness's judge of one source beside the server's own client
(BesideServer), on made-up runs: where that client lost frames that the
program's own stream was given, the program is judged by what it was given.

Usage: process_harness_test.py"""

import unittest

from process_harness import (FRAMES_PER_SECOND, FRAMES_PER_TICK, BesideServer, CountedWalk,
                             ServerRecording, counted)

TAG = 5
# The source: 0.1 s of audio, 0.1 s of silence (its feed paused), 0.1 s more.
PAUSE_FROM, PAUSE_FRAMES, FED = 4800, 4800, 9600


def source(numbers):
    """The frames of the source as a client got them: each number in
    `numbers` a frame of the counted pattern, None a frame of zeros."""
    return [(0,) if number is None else (counted(TAG, number),) for number in numbers]


def fed(lacking=()):
    """The source's frame numbers with its pause as None, less `lacking`."""
    numbers = list(range(PAUSE_FROM)) + [None] * PAUSE_FRAMES + list(range(PAUSE_FROM, FED))
    return [number for number in numbers if number is None or number not in lacking]


def recording_of(frames):
    """A ServerRecording of `frames` as if recorded live from time 0: each
    tick's worth of the feed arriving at that tick's end."""
    recording = ServerRecording.__new__(ServerRecording)
    recording.channels = 1
    recording.data = bytearray(b"".join(sample.to_bytes(2, "little", signed=True)
                                        for sample, in frames))
    recording.arrivals = [(min(end, len(frames)) * 2, end / FRAMES_PER_SECOND)
                          for end in range(FRAMES_PER_TICK, len(frames) + FRAMES_PER_TICK,
                                           FRAMES_PER_TICK)]
    return recording


def played(numbers, resumed_later_ticks=0):
    """The program's output of the source: `numbers` as fed(), a tick behind
    the feed, and what follows its pause later by `resumed_later_ticks`."""
    output = [None] * FRAMES_PER_TICK
    for number in numbers:
        if number == PAUSE_FROM:
            output += [None] * (resumed_later_ticks * FRAMES_PER_TICK)
        output.append(number)
    return output


class BesideServerTest(unittest.TestCase):
    def test_the_program_is_judged_by_what_it_was_given_where_the_servers_client_lost(self):
        # A graph cycle (256 frames) that the server's client missed.
        missed_at_resume = range(PAUSE_FROM, PAUSE_FROM + 256)
        missed_midway = range(3000, 3256)
        cases = (  # the server's client lacks, the program played, was given, faults
            ((), played(fed()), fed(), []),
            # It resumed where that client has no frame to time it by.
            (missed_at_resume, played(fed()), fed(), []),
            (missed_at_resume, played(fed(), resumed_later_ticks=30), fed(),
             ["14400 frames of silence at 0.11 s"]),
            (missed_midway, played(fed(missed_midway)), fed(),
             ["256 frames lost at 0.07 s of the stream (counter 951 to 1208) that the "
              "program was given"]),
            # Not given, not lost; given none of it, or less than it played.
            ((), played(fed(missed_midway)), fed(missed_midway), []),
            ((), played(fed()), [], ["the program was given none of it"]),
            ((), played(fed()), fed(missed_midway), ["256 frames played that the program was "
                                                     "not given"]),
        )
        for lacking, output, given, faults in cases:
            with self.subTest(lacking=lacking, given=len(given), output=len(output)):
                frames = source(output)
                ticks = [(tick + 0.5) * FRAMES_PER_TICK / FRAMES_PER_SECOND
                         for tick in range(len(frames) // FRAMES_PER_TICK + 1)]
                judged = BesideServer("app1", CountedWalk(frames, TAG, "app1"), TAG,
                                      recording_of(source(fed(lacking))), ticks,
                                      given=source(given))
                texts = [str(fault) for fault in judged.faults]
                self.assertEqual(len(texts), len(faults), texts)
                for text, part in zip(texts, faults):
                    self.assertIn(part, text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
