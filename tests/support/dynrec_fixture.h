// tests/support/dynrec_fixture.h -- the recompiler's cache and code pages on
// the core harness's machine (real memory unit, 16 MB, paging off), and block
// records built the way the translator leaves them, for tests of the code
// cache, the code pages and code run through the entry thunk.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/types.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_page.h"

namespace dynrec_fixture {

// The core harness's CPU reset, the code cache set up (once), every code page
// given back and the code region one free stretch again.
void Reset();

// The code page of the page of `address` (made one when needed).
CodePageHandlerDynRec* PageOf(LinearAddress address);

// A closed block translated from `length` guest bytes at `address` (which may
// run on into the next page: the block then has a continuation there), every
// byte counted in its page's coverage, with `code` as its host code (a RET
// returning 0 when empty) followed by `padding` unused bytes.
CacheBlock* MakeBlock(LinearAddress address, uint32_t length, const std::vector<uint8_t>& code = {},
    uint32_t padding = 0);

// Host code of a block that calls `function` with the stack aligned as the
// System V convention wants (and `argument` in edi), then returns the callee's
// eax.
std::vector<uint8_t> CallThenReturn(const void* function, uint32_t argument = 0);

// Records linked to `block` through slot n.
uint32_t LinkersOf(const CacheBlock* block, unsigned n);

} // namespace dynrec_fixture
