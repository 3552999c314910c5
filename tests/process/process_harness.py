"""Shared pieces of the process-level tests: a private audio server (PulseAudio,
or PipeWire with pipewire-pulse) run by its script in this directory, feeds into
its sources, a way to run a program binary and collect its exit status,
standard output and standard error as bytes, and a reader of a program's
stream that stamps every block as it arrives."""

import array
import bisect
import fcntl
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).parent
RUN_TIMEOUT_SECONDS = 60
SCRIPT_TIMEOUT_SECONDS = 30
# The announcement pipe on Linux: an abstract socket of this name.
ANNOUNCEMENT_SOCKET = "VelmoraDSPAnnouncement"
# socat's address of that socket, for a writer.
ANNOUNCEMENT_SOCAT_ADDRESS = "ABSTRACT-CONNECT:" + ANNOUNCEMENT_SOCKET
# The "counted" feed pattern: channel tag t in the top 5 bits, the frame count
# modulo 2048 in the low 11.
COUNTER_MASK = 2047

# The program's output blocks.
FRAMES_PER_TICK = 480
FRAMES_PER_SECOND = 48000
TICK_SECONDS = FRAMES_PER_TICK / FRAMES_PER_SECOND
# How far apart in the stream two breaks of sources of one process may lie and
# still be one event: the sources' queues differ by the late packets each
# played after a silence.
NEAR_FRAMES = 50 * FRAMES_PER_TICK


# An endpoint id as Wine's audio driver makes them, and the end of a line in
# Windows text mode, for the Windows programs under Wine.
WINE_ENDPOINT_ID = (rb"\{0\.0\.1\.00000000\}\."
                    rb"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
WINDOWS_EOL = b"\r\n"


def wine_environment(server):
    """The environment of a Windows program under Wine (in the prefix that
    WINEPREFIX names) as a client of `server`."""
    environment = dict(server.environment, WINEPREFIX=os.environ["WINEPREFIX"])
    environment.setdefault("WINEDEBUG", "-all")
    return environment


def wine_endpoint_id(server, executable, name, channels):
    """The id that Wine gives the endpoint of a source NAME of `server` (none
    yet), which it keeps to the source's name: such a source is added for a
    moment, named like an application endpoint so that the Windows program
    `executable` shows its id in a status line, and removed again."""
    server.add_source(name, "VelmoraDSP Application 9 Output", channels)
    try:
        listed = run(["wine", executable, "--list"], wine_environment(server))
    finally:
        server.remove(name)
    found = re.search(rb"slot=9 channels=%d name=VelmoraDSP Application 9 Output id=(%s)%s"
                      % (channels, WINE_ENDPOINT_ID, WINDOWS_EOL), listed.error)
    if not found:
        raise RuntimeError("no id for %s in %r" % (name, listed.error))
    return found.group(1)


def counted(tag, frame):
    """Sample `frame` of the counted pattern of channel tag `tag`, as signed 16 bits."""
    value = (tag << 11) | (frame & COUNTER_MASK)
    return value - 65536 if value >= 32768 else value


def counted_stereo(tag, frames):
    """`frames` frames of raw s16le stereo: the counted pattern of tags `tag`
    and `tag` + 1, as an announcement clip."""
    return b"".join(struct.pack("<hh", counted(tag, frame), counted(tag + 1, frame))
                    for frame in range(frames))


@dataclass
class Completed:
    status: int
    output: bytes
    error: bytes


class Feed:
    """A feed running in the background (see PrivateServer.start_feed). The
    process is the writer itself, so stop() ends the samples at once."""

    def __init__(self, process):
        self.process = process

    def wait(self, timeout=SCRIPT_TIMEOUT_SECONDS):
        """Waits for the feed to end; its exit status."""
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=SCRIPT_TIMEOUT_SECONDS)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()


class PrivateServer:
    """An audio server of the test's own, stopped by stop() (and by the
    script's watchdog if the test process dies). Subclasses name the server's
    SCRIPT; START_OPTIONS go to its start command."""

    SCRIPT = None
    NAME = None

    def __init__(self, *start_options):
        self.directory = Path(tempfile.mkdtemp(prefix="velmoravad-process-")) / "server"
        started = subprocess.run(
            ["bash", str(HERE / self.SCRIPT), "start", *start_options, "--owner",
             str(os.getpid()), str(self.directory)],
            stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=SCRIPT_TIMEOUT_SECONDS)
        if started.returncode != 0:
            shutil.rmtree(self.directory.parent, ignore_errors=True)
            raise RuntimeError("the private %s server did not start:\n%s"
                               % (self.NAME, started.stderr))
        self.environment = dict(os.environ)
        for line in started.stdout.splitlines():
            name, _, value = shlex.split(line.removeprefix("export "))[0].partition("=")
            self.environment[name] = value

    def script(self, *arguments):
        return subprocess.run(["bash", str(HERE / self.SCRIPT), *arguments], check=True,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              env=self.environment, timeout=SCRIPT_TIMEOUT_SECONDS).stdout.strip()

    def add_source(self, name, description, channels, rate=48000):
        """Adds a source fed through a FIFO (see fifo and feed)."""
        self.script("add-source", name, description, str(channels), str(rate))

    def add_sink(self, name, description, channels, rate=48000):
        """Adds a null sink; its monitor source is NAME.monitor."""
        self.script("add-sink", name, description, str(channels), str(rate))

    def remove(self, name):
        self.script("remove", name)

    def fifo(self, name):
        """The FIFO that feeds source NAME."""
        return self.directory / (name + ".fifo")

    def _feed_command(self, name, pattern, frames, value, realtime, first_frame=0):
        command = ["bash", str(HERE / self.SCRIPT), "feed", "--first-frame", str(first_frame)]
        if realtime:
            command.append("--realtime")
        return command + [name, pattern, str(frames), str(value)]

    def feed(self, name, pattern, frames, value=0, realtime=False):
        """Writes FRAMES frames of PATTERN into source NAME (or plays them
        through sink NAME) and returns when they are written."""
        subprocess.run(self._feed_command(name, pattern, frames, value, realtime), check=True,
                       stdin=subprocess.DEVNULL, capture_output=True, env=self.environment,
                       timeout=SCRIPT_TIMEOUT_SECONDS + frames / 48000)

    def start_feed(self, name, pattern, frames, value=0, realtime=True, first_frame=0):
        """Starts a feed in the background, paced in real time unless told
        otherwise, its frames numbered from `first_frame`; stop() on the Feed
        (or leaving its with-block) ends it."""
        return Feed(subprocess.Popen(self._feed_command(name, pattern, frames, value, realtime,
                                                        first_frame),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=self.environment))

    def kill(self):
        """Kills the server outright, as a crash would; stop() still cleans up."""
        self.script("kill", str(self.directory))

    def stop(self):
        subprocess.run(["bash", str(HERE / self.SCRIPT), "stop", str(self.directory)],
                       stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=SCRIPT_TIMEOUT_SECONDS)
        shutil.rmtree(self.directory.parent, ignore_errors=True)


class PrivatePulseServer(PrivateServer):
    """A PulseAudio server."""

    SCRIPT = "private_pulse_server.sh"
    NAME = "PulseAudio"


class PrivatePipeWireServer(PrivateServer):
    """PipeWire with wireplumber and pipewire-pulse, as desktops run it; with
    the start option --no-session-manager, no wireplumber (nothing links a
    stream to its source). Descriptions can hold no quotes or backslashes."""

    SCRIPT = "private_pipewire_server.sh"
    NAME = "PipeWire"


def start_server_with_sources(test, sources, server_class=PrivatePulseServer):
    """A private server with `sources` ((name, description, channels, tag) each)
    added in their order, stopped when `test` cleans up."""
    server = server_class()
    test.addCleanup(server.stop)
    for name, description, channels, _ in sources:
        server.add_source(name, description, channels)
    return server


def start_counted_feeds(test, server, sources, seconds):
    """The counted feed of each of `sources` for `seconds`, in real time, each
    stopped when `test` cleans up; by source name."""
    feeds = {}
    for name, _, _, tag in sources:
        feeds[name] = server.start_feed(name, "counted", seconds * FRAMES_PER_SECOND, tag)
        test.addCleanup(feeds[name].stop)
    return feeds


def run_until_read(command, environment, byte_count):
    """Runs a streaming program, reads `byte_count` bytes of its standard output,
    then closes the pipe as a reader that has had enough, and waits for it."""
    process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        output = b""
        while len(output) < byte_count:
            chunk = process.stdout.read(byte_count - len(output))
            if not chunk:
                break
            output += chunk
        process.stdout.close()
        error = process.stderr.read()
        status = process.wait(timeout=RUN_TIMEOUT_SECONDS)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return Completed(status, output, error)


def run(command, environment, stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT_SECONDS):
    completed = subprocess.run(command, env=environment, stdin=stdin, capture_output=True,
                               timeout=timeout)
    return Completed(completed.returncode, completed.stdout, completed.stderr)


def layout_json(endpoints, application_channels, live_input_channels):
    channels = application_channels + live_input_channels + 2
    return ('{"endpoints":%d,"channels":%d,"applicationChannels":%d,"liveInputChannels":%d,'
            '"announcementChannels":2,"sampleRate":48000,"format":"S16LE"}'
            % (endpoints, channels, application_channels, live_input_channels)).encode()


USAGE = b"Usage: velmoravad-aggregate.exe [--list] [--live-input-id ENDPOINT_ID]"


class StreamingProcess:
    """A streaming program whose standard output is read block by block, each
    block stamped with the monotonic clock as its last byte arrives (the pipe is
    read unbuffered, so that a stamp is not a read-ahead's), beside what the
    program had written ahead into the pipe by then; its standard error is
    gathered as it comes."""

    def __init__(self, command, environment, block_bytes):
        self.block_bytes = block_bytes
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        bufsize=0)
        self.error = b""
        self.error_arrival = None  # of the last line so far
        self.error_reader = threading.Thread(target=self._gather_error)
        self.error_reader.start()
        self.blocks = []
        self.arrivals = []
        self.written_ahead = []  # bytes left in the pipe as each block was stamped
        self.paced_from = None  # the paced reader's schedule, by block number

    def _gather_error(self):
        for line in self.process.stderr:
            self.error += line
            self.error_arrival = time.monotonic()

    def wait_for_line(self, start, timeout=SCRIPT_TIMEOUT_SECONDS):
        """Waits until a line of standard error starts with `start`; whether
        one did in time."""
        deadline = time.monotonic() + timeout
        while not any(line.startswith(start) for line in self.error.splitlines()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                return False
            time.sleep(0.001)
        return True

    def _bytes_in_pipe(self):
        count = array.array("i", [0])
        fcntl.ioctl(self.process.stdout.fileno(), termios.FIONREAD, count)
        return count[0]

    def _read_block(self):
        block = b""
        while len(block) < self.block_bytes:
            chunk = self.process.stdout.read(self.block_bytes - len(block))
            if not chunk:
                return None
            block += chunk
        return block

    def read_blocks(self, count, stall_after=None, stall_seconds=0.3):
        """Reads `count` more blocks, stalling once for `stall_seconds` after
        block number `stall_after` (counted from 1); False if the stream ended
        first."""
        for _ in range(count):
            block = self._read_block()
            if block is None:
                return False
            self.blocks.append(block)
            self.arrivals.append(time.monotonic())
            self.written_ahead.append(self._bytes_in_pipe())
            if len(self.blocks) == stall_after:
                time.sleep(stall_seconds)
        return True

    def read_paced(self, count):
        """Reads `count` more blocks as a player that plays at real time: one
        every 10 ms on an absolute schedule of its own, which the first call
        starts (a late read is followed by reads back to back until the schedule
        is met); False if the stream ended first."""
        if self.paced_from is None:
            self.paced_from = time.monotonic() - len(self.blocks) * TICK_SECONDS
        for _ in range(count):
            delay = self.paced_from + len(self.blocks) * TICK_SECONDS - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if not self.read_blocks(1):
                return False
        return True

    def ticks_begun_by(self):
        """For each block, a time by which the program's tick that wrote it had
        begun: the stamp of the first block read with some of that block already
        in the pipe behind it. Ahead of a reader that keeps up it is the block's
        own stamp; behind a paced reader, whose pipe is full, much earlier."""
        times = []
        read = 0
        for block in range(len(self.blocks)):
            while (read + 1 - block) * self.block_bytes + self.written_ahead[read] <= 0:
                read += 1
            times.append(self.arrivals[read])
        return times

    def close_reader(self):
        """Closes standard output as a reader that has had enough; the time it
        closed."""
        self.process.stdout.close()
        return time.monotonic()

    def wait(self, timeout=RUN_TIMEOUT_SECONDS):
        """The exit status and the time the program was seen to end."""
        try:
            status = self.process.wait(timeout=timeout)
            ended = time.monotonic()
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.error_reader.join()
            self.process.stdout.close()
            self.process.stderr.close()
        return status, ended


class ServerRecording:
    """What the server's own client records of one source: parec (pacat
    --record) in the source's own format, channel count and map, so that
    nothing is converted, read as it comes, each chunk timestamped."""

    def __init__(self, environment, source, channels):
        self.channels = channels
        self.process = subprocess.Popen(
            ["pacat", "--record", "--raw", "--format=s16le", "--rate=%d" % FRAMES_PER_SECOND,
             "--channels=%d" % channels, "--fix-channels", "--latency-msec=20",
             "--device=" + source], env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.data = bytearray()
        self.arrivals = []  # (bytes recorded, time) after each chunk
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        for chunk in iter(lambda: self.process.stdout.read1(65536), b""):
            self.data += chunk
            self.arrivals.append((len(self.data), time.monotonic()))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=10)
        self.reader.join()
        self.process.stdout.close()

    def frames(self):
        return frames_of([bytes(self.data)], self.channels, 0, self.channels)

    def arrival_of(self, frame):
        """When recorded frame number `frame` (from 0) arrived: its chunk's stamp."""
        end = (frame + 1) * self.channels * 2
        chunk = bisect.bisect_left([size for size, _ in self.arrivals], end)
        return self.arrivals[min(chunk, len(self.arrivals) - 1)][1]

    def silent_between(self, start, end):
        """Whether everything that arrived from `start` to `end` is silence."""
        begin = max((size for size, arrived in self.arrivals if arrived <= start), default=0)
        stop = max((size for size, arrived in self.arrivals if arrived <= end), default=0)
        return not any(self.data[begin:stop])


def frames_of(blocks, channels, first_channel, count):
    """Channels first_channel .. first_channel + count - 1 of every whole frame
    of `blocks` (interleaved 16-bit samples of `channels` channels), as tuples;
    a part frame at the end (as a recording stopped mid-frame leaves) is left out."""
    data = b"".join(blocks)
    samples = struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2])
    whole = len(samples) - len(samples) % channels
    return [samples[start:start + count] for start in range(first_channel, whole, channels)]


class ReceivedAudio:
    """What the Linux stand-in was given by the server, stream by stream: with
    `environment` (a copy of the one given, for the program) it appends what
    each capture stream takes from the server to a file per source, which
    frames() reads. A server under load can lose a cycle of one client's audio
    that its other clients got (PipeWire does); this tells such a loss from the
    program's own. Removed by cleanup()."""

    VARIABLE = "VELMORAVAD_STANDIN_RECEIVED_AUDIO_DIR"

    def __init__(self, environment):
        self.directory = Path(tempfile.mkdtemp(prefix="velmoravad-received-"))
        self.environment = dict(environment, **{self.VARIABLE: str(self.directory)})

    def frames(self, source, channels):
        path = self.directory / (source + ".raw")
        data = path.read_bytes() if path.exists() else b""
        return frames_of([data], channels, 0, channels)

    def cleanup(self):
        shutil.rmtree(self.directory, ignore_errors=True)


@dataclass
class Fault:
    """What the program did wrong with a source, and where: the output frame it
    begins at, or None for the source as a whole."""
    frame: object
    text: str

    def __str__(self):
        return self.text


@dataclass
class Gap:
    """A break in a source's counted pattern once it has begun: `silent` zero
    frames from frame `index` on (none when the counter only jumped), then its
    audio again at frame `resumes`, with the counter going from `before` to
    `after` across it."""
    index: int
    silent: int
    resumes: int
    before: int
    after: int

    @property
    def jump(self):
        """The frames the counter skipped (modulo its 2048): 0 where the audio
        went on where it had stopped, late."""
        return (self.after - self.before - 1) & COUNTER_MASK


class CountedWalk:
    """One source's frames, walked: each must be all zeros or a whole frame of
    the source (every channel its own tag, one counter). From the source's
    first audible frame (`begins`) on, every run of zeros and every jump of the
    counter is a `gaps` entry; zeros at the very end (`silent_at_end` frames,
    the source stopped) are not."""

    def __init__(self, frames, first_tag, name):
        self.name = name
        self.frames = frames
        self.begins = None
        self.gaps = []
        self.audible = 0
        self.silent_at_end = 0
        previous = None
        silent_from = None
        for index, frame in enumerate(frames):
            if not any(frame):
                if previous is not None and silent_from is None:
                    silent_from = index
                continue
            tags = [(sample >> 11) & 31 for sample in frame]
            counters = {sample & COUNTER_MASK for sample in frame}
            if tags != list(range(first_tag, first_tag + len(frame))) or len(counters) != 1:
                raise AssertionError("%s, frame %d is torn or misplaced: %r" % (name, index, frame))
            counter = counters.pop()
            if previous is None:
                self.begins = index
            elif silent_from is not None or counter != (previous + 1) & COUNTER_MASK:
                start = index if silent_from is None else silent_from
                self.gaps.append(Gap(start, index - start, index, previous, counter))
            previous = counter
            silent_from = None
            self.audible += 1
        if silent_from is not None:
            self.silent_at_end = len(frames) - silent_from


def numbered(walk, first_number):
    """The audible frames of `walk` by the number of the feed's frame each
    carries, {number: index}: the first is numbered `first_number`, each later
    one by its counter's step (a jump counts the frames it skipped)."""
    numbers = {}
    resumes = {gap.resumes: gap for gap in walk.gaps}
    number = None
    for index, frame in enumerate(walk.frames):
        if not any(frame):
            continue
        if number is None:
            number = first_number
        else:
            gap = resumes.get(index)
            number += 1 + (gap.jump if gap else 0)
        numbers[number] = index
    return numbers


def first_number(walk, first):
    """The number of `walk`'s first audible frame, counting on from frame
    number `first` of the same feed, which came no later."""
    return first + ((walk.frames[walk.begins][0] - first) & COUNTER_MASK)


class BesideServer:
    """One source as the program played it (a CountedWalk of its channels),
    judged beside what the server's own client recorded of it in the same run
    (a ServerRecording).

    The source's feed must begin after the program's stream runs, and the
    recording before the feed: both then hear the source from the feed's first
    frame, so that each frame is known by its number on both sides, past the
    counter's wrap. From the program's first frame of the source to its last:
    - it begins with the first frame the server's client got, and in time;
    - it loses no frame that client got, but where that client had more than
      a second of it that the program had not played (the queue's bound);
    - it plays silence of its own (beyond the silence the server gave that
      client there) only where that client waited as long for the audio that
      follows, give or take the tick each start of audio waits (the start
      margin), or where the audio that follows came out in time.
    In time: by the first tick, after the one whose drain could first have
    taken it, that the loop had to wait for (one that began at least half a tick
    after the tick before it: the start margin), and a tick more for the server
    reaching the program a little after its own client; going by when the
    server's client had it and when each tick had begun (see
    StreamingProcess.ticks_begun_by). In the catch-up after a stall the due
    ticks run back to back and the start margin lasts until they are done:
    silence there counts blocks, not time.

    `buffer_frames` is for an application endpoint's exclusive stream on the
    Linux stand-in, which hands out whole buffers of that many frames on the
    stream's period, so that audio reaches the program once its buffer has
    filled, and up to a period later, as a device's clock would have it.

    `given`, the frames the server gave the program's own stream (see
    ReceivedAudio), makes a loss the program's where, and only where, it was
    given those frames; every frame the program played must be among them.
    Where the server's client lost frames that the program was given (a
    server can miss a cycle of one client), its nearest frames on either side
    of a break stand in for those it lacks.

    `faults` says what the program did wrong; `heard` and `offered` count the
    frames it played and those the server's client got over its span."""

    def __init__(self, name, walk, first_tag, recording, ticks_begun_by, buffer_frames=None,
                 given=None):
        self.name = name
        self.faults = []
        self.heard = self.offered = 0
        if walk.begins is None:
            self.faults.append(Fault(None, "%s never sounded" % name))
            return
        server = CountedWalk(recording.frames(), first_tag, name + " (server's client)")
        if server.begins is None:
            self.faults.append(Fault(None, "%s: the server's own client got none of it" % name))
            return
        first = server.frames[server.begins][0] & COUNTER_MASK
        self.server_frames = numbered(server, first)
        begins = first_number(walk, first)
        self.frames = numbered(walk, begins)
        self.heard = len(self.frames)
        last = max(self.frames)
        self.offered = sum(1 for number in self.server_frames if number <= last)
        self._walk, self._server, self._recording = walk, server, recording
        self._ticks, self._buffer_frames = ticks_begun_by, buffer_frames
        self._given = None
        if given is not None:
            self._given = self._given_frames(CountedWalk(given, first_tag, name + " (given)"),
                                             first)
            if self._given is None:
                return
            self._server_numbers = sorted(self.server_frames)
        if begins != first:
            self.faults.append(Fault(walk.begins, "%s began %d frames into what the server's own "
                                     "client got" % (name, begins - first)))
        # Where the server gave silence before it, that silence came first.
        late = server.begins == 0 and self._late(walk.begins, begins)
        if late:
            self.faults.append(Fault(walk.begins, "%s: its first frame %s" % (name, late)))
        self._judge_gaps()

    def _given_frames(self, given, first):
        """The numbers of the frames in `given` (numbered as the server's
        client's, from `first`); None, with a fault, where the program played
        a frame it was not given."""
        if given.begins is None:
            self.faults.append(Fault(None, "%s: the program was given none of it" % self.name))
            return None
        numbers = numbered(given, first_number(given, first))
        invented = [number for number in self.frames if number not in numbers]
        if invented:
            self.faults.append(Fault(self.frames[invented[0]], "%s: %d frames played that the "
                                     "program was not given" % (self.name, len(invented))))
            return None
        return numbers

    def _judge_gaps(self):
        numbers = {index: number for number, index in self.frames.items()}
        for gap in self._walk.gaps:
            before, after = numbers[gap.index - 1], numbers[gap.resumes]
            playable = self.server_frames if self._given is None else self._given
            lost = [number for number in range(before + 1, after) if number in playable]
            if lost and not self._over_a_second(before, gap.resumes):
                self.faults.append(Fault(gap.index, "%s: %d frames lost at %.2f s of the stream "
                                         "(counter %d to %d) that %s"
                                         % (self.name, len(lost), gap.index / FRAMES_PER_SECOND,
                                            gap.before, gap.after,
                                            "the server's own client got" if self._given is None
                                            else "the program was given")))
                continue
            server_side = self._server_side(before, after)
            if server_side is None:
                self.faults.append(Fault(gap.resumes, "%s: audio at %.2f s of the stream that the "
                                         "server's own client never got"
                                         % (self.name, gap.resumes / FRAMES_PER_SECOND)))
                continue
            zeros, waited, resumed = server_side
            own = gap.silent - zeros
            if own <= 0 or own <= (waited + TICK_SECONDS) * FRAMES_PER_SECOND:
                continue
            late = resumed in self.frames and self._late(self.frames[resumed], resumed)
            if not late:
                continue
            self.faults.append(Fault(gap.index, (
                "%s: %d frames of silence at %.2f s of the stream that the server's own client "
                "did not hear or wait for (it waited %.0f ms), and the audio after them %s"
                % (self.name, own, gap.index / FRAMES_PER_SECOND, waited * 1000, late))))

    def _late(self, index, number):
        """How late (a description) output frame `index`, frame `number` of
        the source, came out for the start margin's rule; None if in time."""
        if number not in self.server_frames:
            return None
        delivered = self._recording.arrival_of(self.server_frames[number])
        if self._buffer_frames:
            # Its whole buffer, handed out on the stream's period: up to a
            # period after it has filled, as a device's clock would.
            last = max((later for later in range(number, number + self._buffer_frames)
                        if later in self.server_frames), default=number)
            delivered = (self._recording.arrival_of(self.server_frames[last]) +
                         self._buffer_frames / FRAMES_PER_SECOND)
        ticks = self._ticks
        drained = bisect.bisect_left(ticks, delivered)
        if drained >= len(ticks):
            return None
        given = drained + 1
        while given < len(ticks) and ticks[given] - ticks[given - 1] < TICK_SECONDS / 2:
            given += 1
        came = index // FRAMES_PER_TICK
        if came <= given + 1:
            return None
        return ("came out %d ticks after the first that could give it (%.0f ms after the "
                "server's own client had it)" % (came - given, (ticks[came] - delivered) * 1000))

    def _over_a_second(self, before, resumes):
        """Whether, by the tick that played output frame `resumes`, the
        server's client had got more than a second of the source after frame
        number `before`: what the program's queue holds at most."""
        by = self._ticks[resumes // FRAMES_PER_TICK]
        arrived = bisect.bisect_right([time for _, time in self._recording.arrivals], by)
        recorded = self._recording.arrivals[arrived - 1][0] if arrived else 0
        frames = recorded // (self._recording.channels * 2)
        had = max((index for number, index in self.server_frames.items() if number <= before),
                  default=-1)
        return frames - had - 1 > FRAMES_PER_SECOND

    def _server_side(self, before, after):
        """What the server's client got between frames `before` and `after`:
        the silent frames, how long it waited (seconds) and the number of the
        frame it resumed with; None where it lacks either, unless the program
        was given what it lacks: then its nearest frames stand in."""
        if self._given is not None:
            numbers = self._server_numbers
            below = bisect.bisect_right(numbers, before)
            above = bisect.bisect_left(numbers, after)
            if below == 0 or above == len(numbers):
                return None
            before, after = numbers[below - 1], numbers[above]
        if before not in self.server_frames or after not in self.server_frames:
            return None
        first, last = self.server_frames[before], self.server_frames[after]
        zeros = sum(1 for index in range(first + 1, last) if not any(self._server.frames[index]))
        return (zeros, self._recording.arrival_of(last) - self._recording.arrival_of(first),
                after)


class DeliveryLogs:
    """What each block of a run found of each endpoint's audio, as the Windows
    test build logs it when the environment names a directory (a file per
    endpoint, named after its id): per block, the frames the endpoint's
    packets brought since the block before, the frames queued when the block
    took its share, and the frames it took. Wine's driver moves each stream's
    audio on a thread of the stream's own, which a loaded machine can hold up
    alone: that endpoint then runs dry for a tick or two while the other
    streams of the process do not, and its audio comes on later, whole (see
    starved). Removed by cleanup()."""

    VARIABLE = "VELMORAVAD_TEST_DELIVERY_LOG_DIR"

    def __init__(self, environment):
        self.directory = Path(tempfile.mkdtemp(prefix="velmoravad-delivery-"))
        # Wine's Z: drive is the Linux root.
        self.environment = dict(environment, **{
            self.VARIABLE: "Z:" + str(self.directory).replace("/", "\\")})

    def blocks(self, endpoint_id):
        """(brought, queued, taken) of each block for the endpoint whose id
        (bytes, as a status line shows it) is `endpoint_id`; [] unlogged."""
        name = re.sub(rb'[\\/:*?"<>|\x00-\x1f]', b"_", endpoint_id).decode()
        path = self.directory / (name + ".txt")
        if not path.exists():
            return []
        return [tuple(int(field) for field in line.split())
                for line in path.read_text().splitlines()]

    def of_applications(self, status_lines, names):
        """blocks() of each application endpoint by its name in `names`, in
        the order of their slots' lines in `status_lines` (the run's standard
        error)."""
        ids = re.findall(rb"^slot=\d+ .* id=(\S+)\r$", status_lines, re.MULTILINE)
        return {name: self.blocks(endpoint_id) for name, endpoint_id in zip(names, ids)}

    def cleanup(self):
        shutil.rmtree(self.directory, ignore_errors=True)


def delivery_log_disagrees(walk, blocks, block_count):
    """What a source's walk and its endpoint's delivery log (DeliveryLogs)
    disagree on, for a run of `block_count` blocks: a log must cover every
    block, and no block can have played more of the source's audio than it
    took. None where they agree."""
    if len(blocks) < block_count:
        return "%s: a delivery log of %d blocks for %d" % (walk.name, len(blocks), block_count)
    for block in range(block_count):
        frames = walk.frames[block * FRAMES_PER_TICK:(block + 1) * FRAMES_PER_TICK]
        audible = sum(1 for frame in frames if any(frame))
        if audible > blocks[block][2]:
            return "%s: block %d played %d frames of audio and took %d" % (
                walk.name, block, audible, blocks[block][2])
    return None


# The longest silence that starved() takes for audio that came late: a thread
# of Wine's held up by a loaded machine comes back within tens of
# milliseconds; a longer silence over an empty queue would rather be drains
# that never came.
LATE_DELIVERY_FRAMES = 10 * FRAMES_PER_TICK


def starved(gap, blocks):
    """Whether `gap` is audio that came late, whole: nothing lost across it, a
    silence of at most LATE_DELIVERY_FRAMES, and every block over it had less
    than a tick of the source queued, but its last, which may hold what came
    for the start margin."""
    if gap.jump or not 0 < gap.silent <= LATE_DELIVERY_FRAMES:
        return False
    first, last = gap.index // FRAMES_PER_TICK, (gap.resumes - 1) // FRAMES_PER_TICK
    if last >= len(blocks):
        return False
    return all(blocks[block][1] < FRAMES_PER_TICK or (block == last and blocks[block][2] == 0)
               for block in range(first, last + 1))


def broke_near(frame, gaps):
    """Whether one of `gaps`, another source's breaks in the same process, came
    back within NEAR_FRAMES of output frame `frame`: one event, as when Wine
    held the whole process up."""
    return any(abs(frame - gap.resumes) <= NEAR_FRAMES for gap in gaps)


def schedule_lateness(arrivals):
    """How late each block of a stream on the absolute 10 ms schedule arrived
    (seconds), the schedule's start taken as the earliest-arriving block's: no
    block leaves before its deadline, so the least late one lies on it."""
    offsets = [arrival - index * TICK_SECONDS for index, arrival in enumerate(arrivals)]
    start = min(offsets)
    return [offset - start for offset in offsets]


def frames_per_second(arrivals, edge_blocks=100):
    """The long-run rate of blocks that arrived at `arrivals`: the frames
    written between the least late of the first and of the last `edge_blocks`
    blocks, over the time between them. A stall of the reader or the machine
    only ever makes blocks later, so these two lie on the program's schedule."""
    def offset(index):
        return arrivals[index] - index * TICK_SECONDS
    first = min(range(edge_blocks), key=offset)
    last = min(range(len(arrivals) - edge_blocks, len(arrivals)), key=offset)
    return (last - first) * FRAMES_PER_TICK / (arrivals[last] - arrivals[first])
