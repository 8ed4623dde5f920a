#include "machine/cpu/lazyflags.h"

// Zero-initialised: op starts as LF_NONE, so the flags word is current at reset.
LazyFlagRecord lazy_flag_record = {};
