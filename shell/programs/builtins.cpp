// The built-in programs' files on drive Z: and their messages, registered
// when the DOS kernel starts.
#include "config/messages.h"
#include "dos/drives/dos_drive.h"
#include "shell/programs/mount.h"
#include "shell/programs/program.h"

namespace {

struct ProgramMessage {
    const char* key;
    const char* text;
};

constexpr ProgramMessage MOUNT_MESSAGES[] = {
    {"PROGRAM_MOUNT_CDROMS_FOUND", "CDROMs found: %d\n"},
    {"PROGRAM_MOUNT_STATUS_FORMAT", "%-5s  %-58s %-12s\n"},
    {"PROGRAM_MOUNT_STATUS_2", "Drive %c is mounted as %s\n"},
    {"PROGRAM_MOUNT_STATUS_1", "The currently mounted drives are:\n"},
    {"PROGRAM_MOUNT_ERROR_1", "Directory %s doesn't exist.\n"},
    {"PROGRAM_MOUNT_ERROR_2", "%s isn't a directory\n"},
    {"PROGRAM_MOUNT_ILL_TYPE", "Illegal type %s\n"},
    {"PROGRAM_MOUNT_ALREADY_MOUNTED", "Drive %c already mounted with %s\n"},
    {"PROGRAM_MOUNT_USAGE",
        "Usage \033[34;1mMOUNT Drive-Letter Local-Directory\033[0m\nFor example: MOUNT c %s\nThis "
        "makes the directory %s act as the C: drive inside Quarvo.\nThe directory has to exist.\n"},
    {"PROGRAM_MOUNT_UMOUNT_NOT_MOUNTED", "Drive %c isn't mounted.\n"},
    {"PROGRAM_MOUNT_UMOUNT_SUCCESS", "Drive %c has successfully been removed.\n"},
    {"PROGRAM_MOUNT_UMOUNT_NO_VIRTUAL", "Virtual Drives can not be unMOUNTed.\n"},
    {"PROGRAM_MOUNT_WARNING_WIN",
        "\033[31;1mMounting c:\\ is NOT recommended. Please mount a (sub)directory next "
        "time.\033[0m\n"},
    {"PROGRAM_MOUNT_WARNING_OTHER",
        "\033[31;1mMounting / is NOT recommended. Please mount a (sub)directory next "
        "time.\033[0m\n"},
};

// What MOUNT and IMGMOUNT print after attaching a CD-ROM drive to MSCDEX.
constexpr ProgramMessage MSCDEX_MESSAGES[] = {
    {"MSCDEX_SUCCESS", "MSCDEX installed.\n"},
    {"MSCDEX_ERROR_MULTIPLE_CDROMS",
        "MSCDEX: Failure: Drive-letters of multiple CD-ROM drives have to be continuous.\n"},
    {"MSCDEX_ERROR_NOT_SUPPORTED", "MSCDEX: Failure: Not yet supported.\n"},
    {"MSCDEX_ERROR_PATH", "MSCDEX: Specified location is not a CD-ROM drive.\n"},
    {"MSCDEX_ERROR_OPEN", "MSCDEX: Failure: Invalid file or unable to open.\n"},
    {"MSCDEX_TOO_MANY_DRIVES",
        "MSCDEX: Failure: Too many CD-ROM drives (max: 5). MSCDEX Installation failed.\n"},
    {"MSCDEX_LIMITED_SUPPORT", "MSCDEX: Mounted subdirectory: limited support.\n"},
    {"MSCDEX_INVALID_FILEFORMAT",
        "MSCDEX: Failure: File is either no ISO/CUE image or contains errors.\n"},
    {"MSCDEX_UNKNOWN_ERROR", "MSCDEX: Failure: Unknown error.\n"},
};

template <size_t N> void Define(const ProgramMessage (&messages)[N])
{
    for (const ProgramMessage& message : messages)
        MESSAGES_Define(message.key, message.text);
}

} // namespace

void MOUNT_DefineMessages()
{
    Define(MOUNT_MESSAGES);
}

void PROGRAMS_RegisterBuiltins()
{
    MOUNT_DefineMessages();
    Define(MSCDEX_MESSAGES);
    mount_virtual_drive_index = DOS_DRIVE_Z;
    PROGRAMS_MakeFile("MOUNT.COM", PROGRAMS_NewMount);
}
