/* The shared core library: every entry comes from the mivo_ffi archive, linked whole. */
#include "mivo_ffi/mivo_ffi.h"
