// Now base/text_encoding.h, in the bottom layer; this name stays for the PulseAudio
// stand-in's test, which still includes it by its old place.
#pragma once

#include "base/text_encoding.h"
