// dos/multiplex.h -- int 2Fh, the multiplex interrupt, shared by the kernel,
// the XMS driver and the CD-ROM extension; and int 2Ah, the network
// interrupt, which does nothing.
#pragma once

// A handler reads its request from the guest registers and answers true when
// it handled it; the list is asked newest first and stops at the first true.
using MultiplexHandlerFn = bool (*)();

void DOS_InstallMultiplexHandler(MultiplexHandlerFn handler); // at the front
void DOS_RemoveMultiplexHandler(MultiplexHandlerFn handler);  // the first equal entry

// The kernel's own handler: AX=1216h (system file table entry), 1607h
// (virtual device calls), 1680h, 1689h, 168Fh (idle and Windows calls),
// 4A01h/4A02h (no free high memory).
bool DOS_ServiceOwnMultiplex();

// Start-up: vectors 2Fh and 2Ah and the kernel's handler in the list.
void DOS_InitMultiplex();
