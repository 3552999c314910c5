"""velmoravad-announce's decoding and conversion, as a person runs it: clips that
ffmpeg and sox make (pure tones, 1 kHz left and 500 Hz right, so that each
channel's frequency, level and length are known) go through the real program,
the Linux binary with FFmpeg's libraries or the .exe under Wine with Wine's
Media Foundation, and what it writes with --output - is judged by its samples:
each tone in its channel at its level, the clip as long as it was made (an MP3
too: gapless on both), nothing beside the tone but what the codec leaves; a
wrong rate, a swapped channel, a gap at a join or a poor resampler fails.
Standard input gives what the file gives. --check (a file named outside ASCII
too), --gain and --loudness (measured again by ffmpeg's ebur128, a chime too
short to gate included), the true-peak limit's line, and what is refused, with
its line. It prints the table of formats and what became of each.

Usage: announce_decoding_test.py [--wine] ANNOUNCE  (with --wine, WINEPREFIX
names a prefix made with `wine wineboot -i`)"""

import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ANNOUNCE = None
WINE = False
RATE = 48000
TONE_DB = -18.06  # ffmpeg's sine: 1/8 of full scale
SECONDS = 0.5


def sine(frequency, rate, seconds=SECONDS):
    return ["-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d:duration=%s"
            % (frequency, rate, seconds)]


def stereo(rate, *output, seconds=SECONDS):
    """1 kHz left and 500 Hz right at `rate`, then the output options."""
    return (["ffmpeg", "-v", "error"] + sine(1000, rate, seconds) + sine(500, rate, seconds) +
            ["-filter_complex", "amerge=inputs=2", *output])


def three_point_zero(*output):
    """1 kHz left, 500 Hz right and 250 Hz centre at 48000 Hz, then the output options."""
    return (["ffmpeg", "-v", "error"] + sine(1000, 48000) + sine(500, 48000) + sine(250, 48000) +
            ["-filter_complex", "join=inputs=3:channel_layout=3.0:map=0.0-FL|1.0-FR|2.0-FC",
             *output])


STEREO = [(0, 1000, TONE_DB), (1, 500, TONE_DB)]
MONO = [(0, 1000, TONE_DB), (1, 1000, TONE_DB)]
# 5.1 (L R C LFE BL BR at 1000, 500, 250, 60, 2000, 3000 Hz) down to stereo:
# centre and surrounds at -3 dB, LFE dropped, all scaled by 1 / (1 + 2 * 0.707).
FIVE_POINT_ONE = [(0, 1000, TONE_DB - 7.66), (0, 250, TONE_DB - 10.67), (0, 2000, TONE_DB - 10.67),
                  (1, 500, TONE_DB - 7.66), (1, 250, TONE_DB - 10.67), (1, 3000, TONE_DB - 10.67),
                  (0, 60, None), (1, 60, None), (0, 500, None), (1, 1000, None)]
# 3.0 (L R C; Vorbis and Opus hold it as L C R) down to stereo: the centre at -3 dB
# to both sides, all scaled by 1 / (1 + 0.707).
THREE_POINT_ZERO = [(0, 1000, TONE_DB - 4.65), (0, 250, TONE_DB - 7.66),
                    (1, 500, TONE_DB - 4.65), (1, 250, TONE_DB - 7.66), (0, 500, None),
                    (1, 1000, None)]

# name: (command making OUT, tones heard, residual allowed beside a tone in dB of
# its level, length in seconds)
MADE = {
    "wav-16-44k.wav": (stereo(44100, "-c:a", "pcm_s16le", "OUT"), STEREO, -70, SECONDS),
    "wav-24-44k.wav": (stereo(44100, "-c:a", "pcm_s24le", "OUT"), STEREO, -70, SECONDS),
    "wav-float-44k.wav": (stereo(44100, "-c:a", "pcm_f32le", "OUT"), STEREO, -70, SECONDS),
    "wav-16-48k.wav": (stereo(48000, "-c:a", "pcm_s16le", "OUT"), STEREO, -70, SECONDS),
    "wav-24-48k.wav": (stereo(48000, "-c:a", "pcm_s24le", "OUT"), STEREO, -70, SECONDS),
    "wav-float-48k.wav": (stereo(48000, "-c:a", "pcm_f32le", "OUT"), STEREO, -70, SECONDS),
    "wav-mono-22k.wav": (["ffmpeg", "-v", "error"] + sine(1000, 22050) + ["OUT"], MONO, -70,
                         SECONDS),
    "wav-5.1-48k.wav": (["ffmpeg", "-v", "error"] +
                        sum((sine(f, 48000) for f in (1000, 500, 250, 60, 2000, 3000)), []) +
                        ["-filter_complex", "amerge=inputs=6", "-c:a", "pcm_s16le", "OUT"],
                        FIVE_POINT_ONE, None, SECONDS),
    "mp3.mp3": (stereo(44100, "-c:a", "libmp3lame", "-b:a", "192k", "OUT"), STEREO, -30, SECONDS),
    "mp3-3s.mp3": (stereo(44100, "-c:a", "libmp3lame", "OUT", seconds=3), STEREO, -30, 3),
    "aac.m4a": (stereo(44100, "-c:a", "aac", "OUT"), STEREO, -30, SECONDS),
    "alac.m4a": (stereo(44100, "-c:a", "alac", "OUT"), STEREO, -70, SECONDS),
    "flac.flac": (stereo(44100, "OUT"), STEREO, -70, SECONDS),
    "vorbis.ogg": (stereo(44100, "-c:a", "libvorbis", "OUT"), STEREO, -30, SECONDS),
    "opus.opus": (stereo(48000, "-c:a", "libopus", "OUT"), STEREO, -30, SECONDS),
    "vorbis-3.0.ogg": (three_point_zero("-c:a", "libvorbis", "OUT"), THREE_POINT_ZERO, -30, SECONDS),
    "opus-3.0.opus": (three_point_zero("-c:a", "libopus", "OUT"), THREE_POINT_ZERO, -30, SECONDS),
}
# Made from others: empty, random bytes (the same in every run), and files cut short.
BROKEN = {
    "empty.mp3": lambda folder: b"",
    "random.mp3": lambda folder: random.Random(1).randbytes(4000),
    "cut-wav-16-44k.wav": lambda folder: (folder / "wav-16-44k.wav").read_bytes()[:44144],
    "cut-mp3.mp3": lambda folder: (folder / "mp3.mp3").read_bytes()[:6000],
    "cut-flac.flac": lambda folder: (folder / "flac.flac").read_bytes()[:9000],
}
# What each platform makes of what it cannot play: the start of its reason.
REFUSED = {
    "linux": {
        "empty.mp3": "the file is empty",
        "random.mp3": "not an audio file (FFmpeg: ",
        # Its first audio frame lies beyond the 9000 bytes kept.
        "cut-flac.flac": "decoding it failed (FFmpeg: Invalid data found when processing input)",
    },
    "wine": {
        "empty.mp3": "the file is empty",
        "random.mp3": "not an audio file (HRESULT 0x80004005)",
        "cut-flac.flac": "not an audio file (HRESULT 0x80004005)",
    },
}
# Lengths that a platform's decoders do not keep, in seconds either way.
# FFmpeg 5.1 trims 128 frames more of some Vorbis streams' end than their last
# granule position says. Wine's Media Foundation decodes AAC's priming and
# Opus's pre-skip, and gives a frame more of Vorbis; its AAC and Opus differ
# from run to run in their first 80 ms.
LOOSE_LENGTHS = {"linux": {"vorbis.ogg": 0.003, "vorbis-3.0.ogg": 0.003},
                 "wine": {"aac.m4a": 0.03, "opus.opus": 0.01, "opus-3.0.opus": 0.01,
                          "vorbis.ogg": 0.001, "vorbis-3.0.ogg": 0.001}}


def samples_of(data):
    """Interleaved stereo S16LE as two lists of floats, full scale at 1."""
    values = struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 4 * 4])
    return [v / 32768 for v in values[0::2]], [v / 32768 for v in values[1::2]]


def fit_tone(samples, frequency, first, count):
    """The level (dBFS) of the sine at `frequency` that best fits
    samples[first:first + count], and the residual beside it in dB of its RMS."""
    w = 2 * math.pi * frequency / RATE
    ss = sc = cc = sy = cy = 0.0
    for n in range(first, first + count):
        s, c, y = math.sin(w * n), math.cos(w * n), samples[n]
        ss, sc, cc, sy, cy = ss + s * s, sc + s * c, cc + c * c, sy + s * y, cy + c * y
    determinant = ss * cc - sc * sc
    a, b = (sy * cc - cy * sc) / determinant, (cy * ss - sy * sc) / determinant
    residual = sum((samples[n] - a * math.sin(w * n) - b * math.cos(w * n)) ** 2
                   for n in range(first, first + count))
    amplitude = math.hypot(a, b) or 1e-12
    return (20 * math.log10(amplitude),
            10 * math.log10(residual / count / (amplitude * amplitude / 2) or 1e-30))


def ebur128(raw):
    """ffmpeg's integrated loudness (LUFS) and true peak (dBFS) of S16LE stereo at 48 kHz."""
    measured = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-f", "s16le", "-ar", "48000",
                               "-ac", "2", "-i", "-", "-af", "ebur128=peak=true", "-f", "null", "-"],
                              input=raw, capture_output=True, check=True).stderr.decode()
    summary = measured[measured.rindex("Summary:"):]
    loudness = float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))
    peak = float(re.search(r"Peak:\s+(-?[\d.]+|-inf) dBFS", summary).group(1))
    return loudness, peak


class AnnounceDecodingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.platform = "wine" if WINE else "linux"
        cls.folder = Path(tempfile.mkdtemp(prefix="velmoravad-decoding-"))
        for name, (command, _, _, _) in MADE.items():
            subprocess.run([str(cls.folder / name) if part == "OUT" else part
                            for part in command], check=True)
        for name, make in BROKEN.items():
            (cls.folder / name).write_bytes(make(cls.folder))
        cls.outputs = {}
        for name in list(MADE) + list(BROKEN):
            cls.outputs[name] = cls.announce("--output", "-", cls.path(name))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def path(cls, name):
        # Wine's Z: drive is the Linux root.
        return ("Z:" if WINE else "") + str(cls.folder / name)

    @classmethod
    def announce(cls, *arguments, stdin=None, environment=None):
        """The program's status, standard output and standard error (text, LF)."""
        command = (["wine"] if WINE else []) + [ANNOUNCE, *arguments]
        environment = dict(os.environ, **(environment or {}))
        if WINE:
            environment.setdefault("WINEDEBUG", "-all")
        for attempt in range(4):
            result = subprocess.run(command, input=stdin, capture_output=True, env=environment,
                                    timeout=120)
            # Wine 8.0's ntdll.so itself dies by SIGSEGV as a process that ran
            # Media Foundation ends (in its syscall dispatcher, or as an
            # "Unhandled page fault" it reports; a few runs in 100, its output
            # complete): such a run is made again.
            crashed = result.returncode in (-11, 139) or result.stderr.startswith(b"wine: ")
            if not (WINE and crashed):
                break
            print("\n(Wine's own crash at the end of a run; run again)")
        return result.returncode, result.stdout, result.stderr.decode().replace("\r\n", "\n")

    def assert_tones(self, name, output, tones, residual_limit, seconds):
        left, right = samples_of(output)
        frames = len(left)
        slack = LOOSE_LENGTHS[self.platform].get(name, 0)
        self.assertLessEqual(abs(frames - round(seconds * RATE)), slack * RATE, "a wrong length")
        # The middle, where a codec's start and end and a delay do not reach.
        first, count = 4800, min(frames - 9600, 9600)
        for channel, frequency, level in tones:
            with self.subTest(channel=channel, frequency=frequency):
                measured, residual = fit_tone((left, right)[channel], frequency, first, count)
                if level is None:
                    self.assertLess(measured, -60, "heard where it should not be")
                    continue
                self.assertAlmostEqual(measured, level, delta=0.5)
                alone = sum(1 for c, _, l in tones if c == channel and l is not None) == 1
                if alone and residual_limit is not None:
                    self.assertLess(residual, residual_limit)

    def test_formats_play_judged_by_their_samples_or_are_refused_with_their_line(self):
        print("\n%-20s %s" % ("file", self.platform))
        for name in list(MADE) + list(BROKEN):
            status, output, error = self.outputs[name]
            refused = REFUSED[self.platform].get(name)
            print("%-20s %s" % (name, "refused: " + error.strip().split(": ", 2)[-1]
                                 if status else "plays, %d frames" % (len(output) // 4)))
            with self.subTest(name=name):
                if refused:
                    self.assertEqual((status, output), (2, b""))
                    self.assertTrue(error.startswith("velmoravad-announce: %s: %s"
                                                     % (self.path(name), refused)), error)
                    self.assertEqual(error.count("\n"), 1)
                    continue
                self.assertEqual((status, error), (0, ""))
                if name in MADE:
                    self.assert_tones(name, output, *MADE[name][1:])
                elif name.startswith("cut-"):
                    self.assertLess(0, len(output))
                    whole = self.outputs[name[4:]][1]
                    self.assertLess(len(output), len(whole))

    def test_a_wav_file_of_16_bits_at_48000_hz_arrives_byte_for_byte(self):
        wav = (self.folder / "wav-16-48k.wav").read_bytes()
        start = wav.index(b"data") + 8
        self.assertTrue(self.outputs["wav-16-48k.wav"][1] == wav[start:], "not byte for byte")

    def test_standard_input_gives_what_the_file_gives(self):
        for name in ["wav-24-44k.wav", "mp3.mp3", "flac.flac", "vorbis.ogg", "aac.m4a"]:
            if name in REFUSED[self.platform]:
                continue
            with self.subTest(name=name):
                status, output, error = self.announce("--output", "-", "-",
                                                      stdin=(self.folder / name).read_bytes())
                self.assertEqual((status, error), (0, ""))
                if self.platform == "linux":
                    self.assertTrue(output == self.outputs[name][1], "not what the file gives")
                else:
                    self.assert_tones(name, output, *MADE[name][1:])

    def test_clips_join_without_a_gap(self):
        # A 1 kHz tone at 44100 Hz cut in two, 11025 frames each: the halves,
        # converted one after the other, are the tone unbroken.
        whole = self.folder / "whole.wav"
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + sine(1000, 44100) + [str(whole)],
                       check=True)
        subprocess.run(["sox", "-D", str(whole), str(self.folder / "first.wav"), "trim", "0",
                        "11025s"], check=True)
        subprocess.run(["sox", "-D", str(whole), str(self.folder / "second.flac"), "trim",
                        "11025s"], check=True)
        status, output, error = self.announce("--output", "-", self.path("first.wav"),
                                              self.path("second.flac"))
        self.assertEqual((status, error), (0, ""))
        left, _ = samples_of(output)
        self.assertEqual(len(left), 24000)
        level, residual = fit_tone(left, 1000, 12000 - 2400, 4800)
        self.assertAlmostEqual(level, TONE_DB, delta=0.1)
        self.assertLess(residual, -70, "a gap or an overlap at the join")

    def test_loudness_is_what_ebur128_measures_and_its_true_peak_is_held(self):
        name = "wav-16-44k.wav"
        status, checked, _ = self.announce("--check", self.path(name))
        self.assertEqual(status, 0)
        match = re.search(rb"(-?[\d.]+) LUFS, true peak (-?[\d.]+) dBTP", checked)
        measured, peak = float(match.group(1)), float(match.group(2))
        reference = ebur128(self.outputs[name][1])
        print("\n%s: --check %.1f LUFS, true peak %.1f dBTP; ffmpeg's ebur128 on the stream "
              "%.1f LUFS, peak %.1f dBFS" % (name, measured, peak, *reference))
        self.assertAlmostEqual(measured, reference[0], delta=0.2)

        status, output, error = self.announce("--loudness", "-23", "--output", "-",
                                              self.path(name))
        self.assertEqual((status, error), (0, ""))
        self.assertAlmostEqual(ebur128(output)[0], -23, delta=0.3)

        # A tone's true peak lies 0.3 dB above its loudness: 0 LUFS cannot be had.
        status, output, error = self.announce("--loudness", "0", "--output", "-",
                                              self.path(name))
        self.assertEqual(status, 0)
        self.assertRegex(error, r"^velmoravad-announce: .*wav-16-44k\.wav: plays at -1\.\d LUFS, "
                         r"below the 0\.0 LUFS asked for, so that its true peak stays at "
                         r"-1\.0 dBTP\n$")
        self.assertLessEqual(ebur128(output)[1], -0.9)

    def test_a_chime_too_short_to_gate_follows_the_loudness_asked(self):
        # 0.14 s of a decaying 880 Hz tone, its true peak about -10 dBTP: played
        # at -23 LUFS, then looped to 3 s, ebur128 measures -23 within 1 LU.
        chime = self.folder / "chime.wav"
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "aevalsrc=0.316*sin(2*PI*880*t)*exp(-12*t):s=44100:d=0.14", str(chime)],
                       check=True)
        status, output, error = self.announce("--loudness", "-23", "--output", "-",
                                              self.path("chime.wav"))
        self.assertEqual((status, error), (0, ""))
        looped = output * (3 * RATE * 4 // len(output) + 1)
        self.assertAlmostEqual(ebur128(looped)[0], -23, delta=1)
        status, checked, _ = self.announce("--check", self.path("chime.wav"))
        self.assertEqual(status, 0)
        self.assertIn(b"0.14 s, ", checked)
        self.assertIn(b" LUFS over all of it (shorter than one 0.4 s gating block)", checked)
        # True silence that short is still silence.
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono",
                        "-t", "0.14", str(self.folder / "silent.wav")], check=True)
        status, checked, _ = self.announce("--check", self.path("silent.wav"))
        self.assertIn(b", silence, true peak silence", checked)

    def test_gain_changes_the_level_and_clips_rather_than_wraps(self):
        name = "wav-16-44k.wav"
        status, output, _ = self.announce("--gain", "6", "--output", "-", self.path(name))
        self.assertEqual(status, 0)
        left, _ = samples_of(output)
        self.assertAlmostEqual(fit_tone(left, 1000, 4800, 9600)[0], TONE_DB + 6, delta=0.05)
        status, output, _ = self.announce("--gain", "30", "--output", "-", self.path(name))
        plain, _ = samples_of(self.outputs[name][1])
        loud, _ = samples_of(output)
        self.assertEqual(max(loud), 32767 / 32768)
        self.assertEqual(min(loud), -1)
        self.assertTrue(all((a > 0) == (b > 0) for a, b in zip(plain, loud) if abs(a) > 0.01),
                        "a sample beyond full scale wrapped")

    def test_a_quiet_float_clip_keeps_its_precision_under_a_gain(self):
        # A tone at -60 dBFS in floats, raised by 40 dB: decoded to 16 bits
        # first, its residual would be some -35 dB; from floats it is near the
        # output's own 16-bit floor.
        quiet = self.folder / "quiet-float.wav"
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + sine(1000, 44100) +
                       ["-af", "volume=-41.94dB", "-c:a", "pcm_f32le", str(quiet)], check=True)
        status, output, error = self.announce("--gain", "40", "--output", "-",
                                              self.path(quiet.name))
        self.assertEqual((status, error), (0, ""))
        level, residual = fit_tone(samples_of(output)[0], 1000, 4800, 9600)
        self.assertAlmostEqual(level, -20, delta=0.1)
        self.assertLess(residual, -60)

    def test_check_says_what_each_input_holds(self):
        # A name outside ASCII reaches the file and the line as it is.
        named = self.folder / "gare-\u00e9t\u00e9.mp3"
        shutil.copy(self.folder / "mp3.mp3", named)
        status, output, error = self.announce("--check", self.path(named.name),
                                              self.path("random.mp3"))
        self.assertEqual(status, 2)
        self.assertEqual(error.count("\n"), 1)
        # The codec as the platform's decoder names it.
        codec = {"linux": r"MP2/3 \(MPEG audio layer 2/3\), MP3 \(MPEG audio layer 3\)",
                 "wine": r"PCM 16-bit"}[self.platform]
        self.assertRegex(output.decode(), r"^.*gare-\u00e9t\u00e9\.mp3: %s, 44100 Hz, 2 channels, "
                         r"0\.50 s, -1\d\.\d LUFS, true peak -1\d\.\d dBTP\r?\n$" % codec)
        status, output, _ = self.announce("--help")
        self.assertEqual(status, 0)
        self.assertIn(b"--loudness LUFS", output)

    def test_without_media_foundation_a_48_khz_wav_still_plays_and_others_say_so(self):
        if not WINE:
            self.skipTest("Media Foundation is Windows'")
        # Wine's own mfplat.dll switched off, as on an N edition of Windows.
        absent = {"WINEDLLOVERRIDES": "mfplat=d"}
        status, output, error = self.announce("--output", "-", self.path("wav-16-48k.wav"),
                                              environment=absent)
        self.assertEqual((status, output, error), (0, self.outputs["wav-16-48k.wav"][1], ""))
        status, output, error = self.announce("--output", "-", self.path("mp3.mp3"),
                                              self.path("wav-16-44k.wav"), environment=absent)
        self.assertEqual((status, output), (2, b""))
        self.assertEqual(error, "velmoravad-announce: %s: Media Foundation is not installed "
                         "(Windows error 126)\n"
                         "velmoravad-announce: %s: Media Foundation is not installed (Windows "
                         "error 126); found PCM, 16-bit, 44100 Hz, 2 channels\n"
                         % (self.path("mp3.mp3"), self.path("wav-16-44k.wav")))


if __name__ == "__main__":
    if sys.argv[1] == "--wine":
        WINE = sys.argv.pop(1) == "--wine"
    ANNOUNCE = sys.argv.pop(1)
    unittest.main(verbosity=2)
