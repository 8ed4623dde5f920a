// dos/ioctl.h -- int 21h AH=44h: device information, status and control data
// on handles, and the questions about drives (removable, remote, media ID,
// device parameters, the logical drive map).
#pragma once

// Reads the request from the guest registers (AL the subfunction, BX the
// handle or BL the drive, 0 = current) and answers in them. False after
// recording the error; the caller returns it by the CF/AX convention.
bool DOS_DeviceIoctl();
