; 720 KB diskette: the table says 09h sectors per track.
%define DISK_BYTES 737280
%include "diskette_table.inc"
