/*
 * Holds the help text that velmoravad-announce prints for --help: what the tool plays, its usage
 * lines, which decoder takes which files on each system, each option with its range or default,
 * and what each exit status means.
 */
#include "velmoravad-announce/announce_report.h"

namespace velmoravad {

// The ranges and default given here match the command line's limits: ±kGreatestGainDb for --gain,
// kQuietestLoudnessLufs to 0 for --loudness, and the default waitSeconds of 10.
const char kAnnounceHelp[] =
    "velmoravad-announce plays clips into velmoravad-aggregate's announcement channels at\n"
    "the output's pace, one after another with no gap.\n"
    "\n"
    "Usage: velmoravad-announce [OPTION...] FILE...\n"
    "       velmoravad-announce --help | --version\n"
    "\n"
    "A FILE is an audio file, or - for standard input. A WAV file of 16-bit PCM at\n"
    "48000 Hz, mono or stereo, plays as it is, on every system. Any other is decoded\n"
    "and converted to stereo at 48000 Hz: on Windows by Media Foundation (WAV, MP3,\n"
    "M4A/AAC, FLAC, ALAC; Ogg only with the Web Media Extensions), on Linux by\n"
    "libsndfile (WAV, AIFF, FLAC, Ogg Vorbis and Opus, MP3; no AAC/M4A).\n"
    "\n"
    "  --raw             the FILEs are headerless 16-bit little-endian stereo at 48000 Hz\n"
    "  --gain DB         changes every clip's level by DB decibels (-60 to 60)\n"
    "  --loudness LUFS   brings each clip to LUFS integrated loudness (-70 to 0; EBU R128\n"
    "                    is -23), its true peak at most -1 dBTP; each clip is measured\n"
    "                    first, one whole decode\n"
    "  --wait SECONDS    waits up to this long for a pipe absent or busy (default 10)\n"
    "  --output FILE     writes the stream (raw S16LE, stereo, 48000 Hz) to FILE, or to\n"
    "                    standard output for -, as fast as it goes, instead of the pipe\n"
    "  --check           decodes every FILE and prints what it holds; sends nothing\n"
    "  --quiet           no progress line on a console\n"
    "\n"
    "Exit status: 0 all sent (with --check: all can play); 1 the pipe or the output\n"
    "failed; 2 the usage line, or a FILE that cannot play (nothing is sent); 130\n"
    "stopped by Ctrl+C.\n";

}  // namespace velmoravad
