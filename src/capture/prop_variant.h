// Now base/prop_variant.h, in the bottom layer; this name stays for the files that still
// include it by its old place.
#pragma once

#include "base/prop_variant.h"
