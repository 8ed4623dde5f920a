; 1440 KB diskette: the table says 12h sectors per track.
%define DISK_BYTES 1474560
%include "diskette_table.inc"
