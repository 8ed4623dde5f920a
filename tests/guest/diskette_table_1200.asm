; 1200 KB diskette: the table says 0Fh sectors per track.
%define DISK_BYTES 1228800
%include "diskette_table.inc"
