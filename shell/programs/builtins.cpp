// The built-in programs' files on drive Z: and their messages, registered
// when the DOS kernel starts.
#include "config/messages.h"
#include "dos/drives/dos_drive.h"
#include "shell/programs/mount.h"
#include "shell/programs/program.h"

namespace {

// Defines the message texts of the built-in DOS programs and puts their .COM files in place. Each
// table pairs keys with printf-style texts; PROGRAMS_RegisterBuiltins passes the tables to Define,
// which hands each pair to MESSAGES_Define, and then registers each program's DOS name with the
// function that creates it. The texts go in before the files, so a program that can be started
// already has its messages. PROGRAMS_MscdexResultKey stands apart: it turns a numeric result into
// the key of an MSCDEX text.
struct ProgramMessage {
    const char* key;
    const char* text;
};

// The conversions in a text, their types and their order are a contract with the code that prints
// it, so both must change together. In the status row the minimum widths 5, 58 and 12 and the
// three blanks between them make 78 columns, which fits an 80-column screen; a longer string is
// not cut and widens the row.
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

// \33 and \033 are the same escape character, as an octal escape ends at the first character that
// is no octal digit, here the '['. A text that switches a colour on has to end it with \33[0m, or
// the colour runs on into later output.
constexpr ProgramMessage IMGMOUNT_MESSAGES[] = {
    {"PROGRAM_IMGMOUNT_SPECIFY_DRIVE", "Must specify drive letter to mount image at.\n"},
    {"PROGRAM_IMGMOUNT_SPECIFY2",
        "Must specify drive number (0 or 3) to mount image at (0,1=fda,fdb;2,3=hda,hdb).\n"},
    {"PROGRAM_IMGMOUNT_SPECIFY_GEOMETRY",
        "For \33[33mCD-ROM\33[0m images:   \33[34;1mIMGMOUNT drive-letter location-of-image -t "
        "iso\33[0m\n"},
    {"PROGRAM_IMGMOUNT_INVALID_IMAGE",
        "Could not load image file.\nCheck that the path is correct and the image is "
        "accessible.\n"},
    {"PROGRAM_IMGMOUNT_INVALID_GEOMETRY",
        "Could not extract drive geometry from image.\nUse parameter -size bps,spc,hpc,cyl to "
        "specify the geometry.\n"},
    {"PROGRAM_IMGMOUNT_TYPE_UNSUPPORTED",
        "Type \"%s\" is unsupported. Specify \"hdd\" or \"floppy\" or\"iso\".\n"},
    {"PROGRAM_IMGMOUNT_FORMAT_UNSUPPORTED",
        "Format \"%s\" is unsupported. Specify \"fat\" or \"iso\" or \"none\".\n"},
    {"PROGRAM_IMGMOUNT_SPECIFY_FILE", "Must specify file-image to mount.\n"},
    {"PROGRAM_IMGMOUNT_FILE_NOT_FOUND", "Image file not found.\n"},
    {"PROGRAM_IMGMOUNT_MOUNT",
        "To mount directories, use the \33[34;1mMOUNT\33[0m command, not the "
        "\33[34;1mIMGMOUNT\33[0m command.\n"},
    {"PROGRAM_IMGMOUNT_ALREADY_MOUNTED", "Drive already mounted at that letter.\n"},
    {"PROGRAM_IMGMOUNT_CANT_CREATE", "Can't create drive from file.\n"},
    {"PROGRAM_IMGMOUNT_MOUNT_NUMBER", "Drive number %d mounted as %s\n"},
    {"PROGRAM_IMGMOUNT_NON_LOCAL_DRIVE", "The image must be on a host or local drive.\n"},
    {"PROGRAM_IMGMOUNT_MULTIPLE_NON_CUEISO_FILES",
        "Using multiple files is only supported for cue/iso images.\n"},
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
        "MSCDEX: Failure: Too many CD-ROM drives (max: 7). MSCDEX Installation failed.\n"},
    {"MSCDEX_LIMITED_SUPPORT", "MSCDEX: Mounted subdirectory: limited support.\n"},
    {"MSCDEX_INVALID_FILEFORMAT",
        "MSCDEX: Failure: File is either no ISO/CUE image or contains errors.\n"},
    {"MSCDEX_UNKNOWN_ERROR", "MSCDEX: Failure: Unknown error.\n"},
};

// The sample -size follows the order bps,spc,hpc,cyl of the IMGMOUNT texts: 512 bytes * 63 sectors
// * 16 heads * 40 cylinders = 20,643,840 bytes.
constexpr ProgramMessage BOOT_MESSAGES[] = {
    {"PROGRAM_BOOT_NOT_EXIST", "Bootdisk file does not exist.  Failing.\n"},
    {"PROGRAM_BOOT_NOT_OPEN", "Cannot open bootdisk file.  Failing.\n"},
    {"PROGRAM_BOOT_WRITE_PROTECTED", "Image file is read-only! Might create problems.\n"},
    {"PROGRAM_BOOT_PRINT_ERROR",
        "This command boots Quarvo from either a floppy or hard disk image.\n\n"
        "Several floppy images may be given; Ctrl-F4 changes to the next one.\n"
        "-l names the drive to boot from: A (the default), C or D; no other drive boots.\n"
        "A hard-disk image must first be attached with IMGMOUNT (for example\n"
        "\33[34;1mIMGMOUNT 2 hd.img -fs none -size 512,63,16,40\33[0m), then booted with -l c.\n\n"
        "\33[34;1mBOOT [diskimg1.img diskimg2.img] [-l driveletter]\33[0m\n"},
    {"PROGRAM_BOOT_UNABLE", "Unable to boot off of drive %c"},
    {"PROGRAM_BOOT_IMAGE_OPEN", "Opening image file: %s\n"},
    {"PROGRAM_BOOT_IMAGE_NOT_OPEN", "Cannot open %s"},
    {"PROGRAM_BOOT_BOOT", "Booting from drive %c...\n"},
    {"PROGRAM_BOOT_CART_WO_PCJR", "PCjr cartridge found, but machine is not PCjr"},
    {"PROGRAM_BOOT_CART_LIST_CMDS", "Available PCjr cartridge commandos:%s"},
    {"PROGRAM_BOOT_CART_NO_CMDS", "No PCjr cartridge commandos found"},
};

// %10d right-aligns the amounts in ten columns. The upper-memory text takes three ints in this
// order: free Kb, number of blocks, Kb of the largest block.
constexpr ProgramMessage MEM_MESSAGES[] = {
    {"PROGRAM_MEM_CONVEN", "%10d Kb free conventional memory\n"},
    {"PROGRAM_MEM_EXTEND", "%10d Kb free extended memory\n"},
    {"PROGRAM_MEM_EXPAND", "%10d Kb free expanded memory\n"},
    {"PROGRAM_MEM_UPPER", "%10d Kb free upper memory in %d blocks (largest UMB %d Kb)\n"},
};

constexpr ProgramMessage LOADFIX_MESSAGES[] = {
    {"PROGRAM_LOADFIX_ALLOC", "%d kb allocated.\n"},
    {"PROGRAM_LOADFIX_DEALLOC", "%d kb freed.\n"},
    {"PROGRAM_LOADFIX_DEALLOCALL", "Used memory freed.\n"},
    {"PROGRAM_LOADFIX_ERROR", "Memory allocation error.\n"},
};

constexpr ProgramMessage RESCAN_MESSAGES[] = {
    {"PROGRAM_RESCAN_SUCCESS", "Drive cache cleared.\n"},
};

constexpr ProgramMessage LOADROM_MESSAGES[] = {
    {"PROGRAM_LOADROM_SPECIFY_FILE", "Must specify ROM file to load.\n"},
    {"PROGRAM_LOADROM_CANT_OPEN", "ROM file not accessible.\n"},
    {"PROGRAM_LOADROM_TOO_LARGE", "ROM file too large.\n"},
    {"PROGRAM_LOADROM_INCOMPATIBLE", "Video BIOS not supported by machine type.\n"},
    {"PROGRAM_LOADROM_UNRECOGNIZED", "ROM file not recognized.\n"},
    {"PROGRAM_LOADROM_BASIC_LOADED", "BASIC ROM loaded.\n"},
    {"PROGRAM_LOADROM_CHECKSUM", "ROM checksum is wrong; loaded anyway.\n"},
};

// The argument order differs between entries: PROGRAM_KEYB_INFO_LAYOUT wants the codepage first
// and then the layout, PROGRAM_KEYB_NOERROR the layout first. Swapping %i and %s without the
// caller would make a number be read as a string pointer.
constexpr ProgramMessage KEYB_MESSAGES[] = {
    {"PROGRAM_KEYB_INFO", "Codepage %i has been loaded\n"},
    {"PROGRAM_KEYB_INFO_LAYOUT", "Codepage %i has been loaded for layout %s\n"},
    {"PROGRAM_KEYB_SHOWHELP",
        "\033[32;1mKEYB\033[0m [keyboard layout ID[ codepage number[ codepage file]]]\n\n"
        "Some examples:\n"
        "  \033[32;1mKEYB\033[0m: Display currently loaded codepage.\n"
        "  \033[32;1mKEYB\033[0m sp: Load the spanish (SP) layout, use an appropriate "
        "codepage.\n"
        "  \033[32;1mKEYB\033[0m sp 850: Load the spanish (SP) layout, use codepage 850.\n"
        "  \033[32;1mKEYB\033[0m sp 850 mycp.cpi: Same as above, but use file mycp.cpi.\n"},
    {"PROGRAM_KEYB_NOERROR", "Keyboard layout %s loaded for codepage %i\n"},
    {"PROGRAM_KEYB_FILENOTFOUND", "Keyboard file %s not found\n\n"},
    {"PROGRAM_KEYB_INVALIDFILE", "Keyboard file %s invalid\n"},
    {"PROGRAM_KEYB_LAYOUTNOTFOUND", "No layout in %s for codepage %i\n"},
    {"PROGRAM_KEYB_INVCPFILE", "None or invalid codepage file for layout %s\n\n"},
};

// Taking the table by reference keeps its length N in the type, so a new row is picked up with no
// count to update; with a plain pointer the loop would not compile.
template <size_t N> void Define(const ProgramMessage (&messages)[N])
{
    for (const ProgramMessage& message : messages)
        MESSAGES_Define(message.key, message.text);
}

} // namespace

// The position of a key in KEYS is the result it stands for. This order is not that of
// MSCDEX_MESSAGES: result 4 gives MSCDEX_TOO_MANY_DRIVES, while index 4 of that table is
// MSCDEX_ERROR_OPEN.
const char* PROGRAMS_MscdexResultKey(int result)
{
    constexpr const char* KEYS[]
        = {"MSCDEX_SUCCESS", "MSCDEX_ERROR_MULTIPLE_CDROMS", "MSCDEX_ERROR_NOT_SUPPORTED",
            "MSCDEX_ERROR_PATH", "MSCDEX_TOO_MANY_DRIVES", "MSCDEX_LIMITED_SUPPORT"};
    // The sign is tested before the cast, since -1 as size_t would be a huge number. With six
    // keys, 0 to 5 select one; 6 or -1 gives MSCDEX_UNKNOWN_ERROR, so the caller never gets null.
    return result >= 0 && size_t(result) < std::size(KEYS) ? KEYS[result] : "MSCDEX_UNKNOWN_ERROR";
}

// Lies outside the unnamed namespace, so the MOUNT texts can be defined from elsewhere without the
// others, while the table itself stays private.
void MOUNT_DefineMessages()
{
    Define(MOUNT_MESSAGES);
}

void PROGRAMS_RegisterBuiltins()
{
    MOUNT_DefineMessages();
    Define(IMGMOUNT_MESSAGES);
    Define(MSCDEX_MESSAGES);
    Define(BOOT_MESSAGES);
    Define(MEM_MESSAGES);
    Define(LOADFIX_MESSAGES);
    Define(RESCAN_MESSAGES);
    Define(LOADROM_MESSAGES);
    Define(KEYB_MESSAGES);
    INTRO_DefineMessages();
    // Stored before the first file is made, so the index is in place by the time a program can
    // run.
    mount_virtual_drive_index = DOS_DRIVE_Z;
    // The functions are passed and not called, so registering creates no program object. A new
    // program needs its texts defined above and a line here.
    PROGRAMS_MakeFile("MOUNT.COM", PROGRAMS_NewMount);
    PROGRAMS_MakeFile("IMGMOUNT.COM", PROGRAMS_NewImgmount);
    PROGRAMS_MakeFile("BOOT.COM", PROGRAMS_NewBoot);
    PROGRAMS_MakeFile("MEM.COM", PROGRAMS_NewMem);
    PROGRAMS_MakeFile("LOADFIX.COM", PROGRAMS_NewLoadfix);
    PROGRAMS_MakeFile("RESCAN.COM", PROGRAMS_NewRescan);
    PROGRAMS_MakeFile("INTRO.COM", PROGRAMS_NewIntro);
    PROGRAMS_MakeFile("LOADROM.COM", PROGRAMS_NewLoadrom);
    PROGRAMS_MakeFile("KEYB.COM", PROGRAMS_NewKeyb);
}
