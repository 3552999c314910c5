// Now base/text_encoding.h, in the bottom layer; this name stays for the files that still
// include it by its old place.
#pragma once

#include "base/text_encoding.h"
