#include "dos/dos_files.h"

#include "dos/drives/dos_file.h"

DOS_File* dos_open_files[DOS_OPEN_FILES] = {};

void DOS_CloseOpenFile(uint8_t index)
{
    if (index >= DOS_OPEN_FILES || !dos_open_files[index])
        return;
    DOS_File* file = dos_open_files[index];
    // Close comes first and may run while other references remain; the file
    // kinds act on it only for the last one.
    if (file->IsOpen())
        file->Close();
    if (file->Release() <= 0) {
        delete file;
        dos_open_files[index] = nullptr;
    }
}
