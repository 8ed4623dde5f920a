// The DOS kernel's module: the vectors it takes over and the order in which
// start-up builds the kernel's tables, memory and multiplex services.
#include "config/section.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/dos_tables.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/drives/virtual_drive.h"
#include "dos/int21.h"
#include "dos/multiplex.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/init_functions.h"

DosState dos_state;
uint8_t dos_transfer_buffer[DOS_TRANSFER_BUFFER_SIZE];

class DOS final : public Module_base {
public:
    explicit DOS(Section* section)
        : Module_base(section)
    {
        m_int20.Bind(DOS_ServiceInt20, STUB_IRET, "DOS Int 20");
        m_int20.HookVector(0x20);
        m_int21.Bind(DOS_ServiceInt21, STUB_INT21, "DOS Int 21");
        m_int21.HookVector(0x21);
        m_int25.Bind(DOS_ServiceInt25, STUB_FAR_RET, "DOS Int 25");
        m_int25.HookVector(0x25);
        m_int26.Bind(DOS_ServiceInt25, STUB_FAR_RET, "DOS Int 26");
        m_int26.HookVector(0x26);
        m_int27.Bind(DOS_ServiceInt27, STUB_IRET, "DOS Int 27");
        m_int27.HookVector(0x27);
        // The idle interrupt and the fast console output need no host code:
        // int 29h's stub prints AL through the video BIOS itself.
        m_int28.Bind(nullptr, STUB_IRET, "DOS Int 28");
        m_int28.HookVector(0x28);
        m_int29.Bind(nullptr, STUB_INT29_TTY, "CON Output Int 29");
        m_int29.HookVector(0x29);
    }

    // The drives go first, then (as members, newest first) the vectors.
    ~DOS() override
    {
        for (DOS_Drive*& drive : dos_drive_slots) {
            delete drive;
            drive = nullptr;
        }
        for (DOS_File*& file : dos_open_files) {
            delete file;
            file = nullptr;
        }
        for (DOS_Device*& device : dos_char_devices) {
            delete device;
            device = nullptr;
        }
        VDRIVE_ClearFiles();
    }

    CallbackHolder& DefaultInt() { return m_default_int; }

private:
    CallbackHolder m_default_int; // vectors 1-4
    CallbackHolder m_int20;
    CallbackHolder m_int21;
    CallbackHolder m_int25;
    CallbackHolder m_int26;
    CallbackHolder m_int27;
    CallbackHolder m_int28;
    CallbackHolder m_int29;
};

void DOS_Startup(Section* section)
{
    // The system BIOS has set the date already; everything else starts afresh.
    const DosDate date = dos_state.date;
    dos_state = DosState {};
    dos_state.date = date;
    dos_root_psp = 0;

    DOS* module = new DOS(section);
    DOS_BuildServiceTable();
    DOS_InitOpenFileTable();
    DOS_InstallStandardDevices();
    DOS_InitTables();
    DOS_InitMemory(module->DefaultInt());
    PROGRAMS_RegisterBuiltins();
    DOS_InitMultiplex();

    GuestSda().SetCurrentDrive(DOS_DRIVE_Z);
    DOS_SetCurrentDriveIndex(DOS_DRIVE_Z);
    dos_state.version = DosVersion {5, 0, 0};
    dos_state.direct_output = false;
    dos_state.module = module;
    section->RegisterShutdown(DOS_Teardown);
}

void DOS_Teardown(Section* /*section*/)
{
    delete dos_state.module;
    dos_state.module = nullptr;
    // The private area belongs to this machine's memory.
    DOS_ResetTableArea();
}
