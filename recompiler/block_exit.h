// recompiler/block_exit.h -- the codes translated code returns to the run loop.
#pragma once

#include <cstdint>

enum BlockExit : uint32_t {
    BLOCK_EXIT_NORMAL = 0,      // EIP (and CS) updated: look the next block up
    BLOCK_EXIT_CYCLES = 1,      // the slice is used up
    BLOCK_EXIT_LINK0 = 2,       // left through unlinked exit slot 0: link it
    BLOCK_EXIT_LINK1 = 3,       // the same for slot 1
    BLOCK_EXIT_INTERPRET = 4,   // run the instruction at EIP on the normal core
    BLOCK_EXIT_IRET = 5,        // the flags may have changed (TF, a deliverable interrupt)
    BLOCK_EXIT_CALLBACK = 6,    // the callback number is in dynrec_cache.callback_number
    BLOCK_EXIT_OVERWRITTEN = 7, // a checked write into the running block was refused
};
