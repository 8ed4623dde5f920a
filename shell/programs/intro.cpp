// INTRO.COM: the welcome pages (getting started, mounting folders, CD-ROM
// drives and the hot keys). Only the first shell's own command line shows
// them, so that programs which run INTRO through a second COMMAND.COM stay
// quiet.
#include <cstdint>
#include <string>

#include "config/messages.h"
#include "dos/dos_files.h"
#include "dos/psp.h"
#include "shell/programs/program.h"

namespace {

// Shows the welcome pages one after another, or a single topic when the command line names one.
// The texts are kept in a table that INTRO_DefineMessages enters into the message store; the
// program itself finds them there by key, so that function has to run before the pages can be
// shown. Run first compares PSP parents to see who started it, then picks the topic, and the full
// tour waits for a key between pages. Show puts out one text and ShowMount joins three of them
// into the page on mounting.
struct IntroMessage {
    // The key has to match the string passed to Show exactly, as nothing checks the two against
    // each other when compiling.
    const char* key;
    // The text is printed with its ANSI escape sequences: ESC[2J clears the screen, and sequences
    // ending in m set colours, with ESC[0m going back to normal.
    const char* text;
};

// The order of the entries does not decide the order of the pages, which Run sets by key. The
// welcome, CD-ROM and special keys pages begin by clearing the screen, while the mount texts do
// not, because they are shown in a row and each would wipe out the one before.
constexpr IntroMessage INTRO_MESSAGES[] = {
    {"PROGRAM_INTRO",
        "\033[2J\033[32;1mWelcome to Quarvo\033[0m, an x86 emulator with sound and graphics.\n"
        "Quarvo gives you a command shell that works like plain DOS.\n"
        "\n"
        "For more about mounting folders, type \033[34;1mintro mount\033[0m\n"
        "For more about CD-ROM drives, type \033[34;1mintro cdrom\033[0m\n"
        "For the special keys, type \033[34;1mintro special\033[0m\n"
        "The README file that comes with Quarvo tells what it does and what it does not.\n"
        "\n"
        "\033[31;1mQuarvo stops without a warning when an error occurs!\033[0m\n"
        "\n"},
    {"PROGRAM_INTRO_MOUNT_START",
        "\033[32;1mHere are some commands to get you started:\033[0m\n"
        "Before you can use the files of a host folder, you have to mount it as a drive.\n"
        "\n"},
    {"PROGRAM_INTRO_MOUNT_WINDOWS",
        "\033[44;1m\xC9"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD"
        "\xBB\n"
        "\xBA \033[32mmount c c:\\dosgames\\\033[37m will create a C drive with c:\\dosgames as "
        "contents.\xBA\n"
        "\xBA                                                                         \xBA\n"
        "\xBA \033[32mc:\\dosgames\\\033[37m is an example. Replace it with your own games "
        "directory.   \xBA\n"
        "\xC8"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD"
        "\xBC\033[0m\n"},
    {"PROGRAM_INTRO_MOUNT_OTHER",
        "\033[44;1m\xC9"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD"
        "\xBB\n"
        "\xBA \033[32mmount c ~/dosgames\033[37m will create a C drive with ~/dosgames as "
        "contents.   \xBA\n"
        "\xBA                                                                         \xBA\n"
        "\xBA \033[32m~/dosgames\033[37m is an example. Replace it with your own games directory.  "
        "   \xBA\n"
        "\xC8"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD"
        "\xBC\033[0m\n"},
    {"PROGRAM_INTRO_MOUNT_END",
        "When the mount has successfully completed you can type \033[34;1mc:\033[0m to go to "
        "your freshly\n"
        "mounted C: drive. Typing \033[34;1mdir\033[0m there lists its files, "
        "\033[34;1mcd\033[0m changes into a folder,\n"
        "and a file ending in \033[31m.exe .bat\033[0m or \033[31m.com\033[0m runs when you type "
        "its name.\n"},
    {"PROGRAM_INTRO_CDROM",
        "\033[2J\033[32;1mHow to mount a Real/Virtual CD-ROM Drive in Quarvo:\033[0m\n"
        "Quarvo offers CD-ROM drives at three levels.\n"
        "\n"
        "\033[33mBasic\033[0m: a folder, or the mount point of a CD-ROM drive of the host, seen\n"
        "through MSCDEX:\n"
        "  \033[34;1mmount d /media/cdrom -t cdrom\033[0m (where the host mounts the disc)\n"
        "  \033[34;1m-label NAME\033[0m sets the volume label some games look for.\n"
        "\n"
        "\033[33mMedium\033[0m: the disc itself, through the Linux CD-ROM ioctls, audio tracks "
        "too:\n"
        "  \033[34;1mmount d /media/cdrom -t cdrom -usecd 0\033[0m (\033[34;1mmount -cd\033[0m "
        "lists the numbers)\n"
        "\n"
        "\033[33mAdvanced\033[0m: how the drive is read: \033[34;1m-ioctl_dio\033[0m plays audio "
        "on the drive,\n"
        "\033[34;1m-aspi\033[0m sends it SCSI commands, \033[34;1m-noioctl\033[0m reads it through "
        "SDL:\n"
        "  \033[34;1mmount d /media/cdrom -t cdrom -usecd 0 -aspi\033[0m\n"
        "\n"
        "A CD image is mounted with \033[34;1mimgmount d game.iso -t iso\033[0m\n"},
    {"PROGRAM_INTRO_SPECIAL",
        "\033[2J\033[32;1mSpecial keys:\033[0m\n"
        "These are the default keybindings; the \033[33mkeymapper\033[0m changes them.\n"
        "\n"
        "\033[33;1mALT-ENTER   \033[0m: Full screen and back     \033[33;1mALT-PAUSE   \033[0m: "
        "Pause Quarvo\n"
        "\033[33;1mCTRL-F1     \033[0m: Start the keymapper      \033[33;1mCTRL-F4     \033[0m: "
        "Swap disk, reread dirs\n"
        "\033[33;1mALT-S       \033[0m: Save a screenshot        \033[33;1mCTRL-F6     \033[0m: "
        "Record sound (WAV)\n"
        "\033[33;1mCTRL-ALT-F5 \033[0m: Record video (AVI)       \033[33;1mCTRL-ALT-F7 \033[0m: "
        "Record OPL commands\n"
        "\033[33;1mCTRL-ALT-F8 \033[0m: Record raw MIDI          \033[33;1mCTRL-F10    \033[0m: "
        "Capture/free the mouse\n"
        "\033[33;1mCTRL-F7     \033[0m: Less frameskip           \033[33;1mCTRL-F8     \033[0m: "
        "More frameskip\n"
        "\033[33;1mCTRL-F11    \033[0m: Fewer cycles (slower)    \033[33;1mCTRL-F12    \033[0m: "
        "More cycles (faster)\n"
        "\033[33;1mALT-F12     \033[0m: Unlock speed (turbo)     \033[33;1mCTRL-ALT-ESC\033[0m: "
        "Restart Quarvo\n"
        "\033[33;1mALT-Q\033[0m, \033[33;1mALT-F4\033[0m, \033[33;1mCTRL-ESC\033[0m and "
        "\033[33;1mCTRL-F9\033[0m quit Quarvo.\n"
        "CGA: \033[33;1mF11\033[0m and \033[33;1mALT-F11\033[0m turn the hue, "
        "\033[33;1mCTRL-ALT-F11\033[0m the model, \033[33;1mF12\033[0m composite.\n"
        "Hercules: \033[33;1mF11\033[0m changes the palette.\n"
        "\n"
        "\033[33;1mLEFT ALT\033[0m with \033[33;1mA\033[0m: stretch, \033[33;1mB\033[0m: border, "
        "\033[33;1mG\033[0m: mouse, \033[33;1mW\033[0m: fast forward, \033[33;1mQ\033[0m: quit.\n"
        "Under X, \033[33;1mCTRL-SHIFT\033[0m with F5, F7, F8 or F11 does what "
        "\033[33;1mCTRL-ALT\033[0m with it does.\n"
        "With a \033[33mKEYB\033[0m layout that has AltGr, \033[33;1mRIGHT ALT\033[0m is AltGr and "
        "starts no hot key.\n"},
};

class INTRO final : public Program {
public:
    // The topics are tested in a fixed order and the first match ends the run, so "intro mount
    // cdrom" shows only the CD-ROM page. An unknown word matches none of them and gets the full
    // tour.
    void Run() override
    {
        // Only the first shell's PSP is its own parent.
        const uint16_t parent = m_psp.Parent();
        // Suppose the first shell's PSP is at 0x0118 and names 0x0118 as its parent: INTRO started
        // from it goes on. Started from a second shell at 0x0300 whose parent is 0x0118, the two
        // values differ and it ends without any output.
        if (GuestPsp(parent).Parent() != parent)
            return;
        // The topic is looked up as a bare word, without a dash, just as the welcome page tells
        // the user to type it.
        if (m_command_line->HasSwitch("cdrom")) {
            Show("PROGRAM_INTRO_CDROM");
            return;
        }
        if (m_command_line->HasSwitch("mount")) {
            // The mount texts don't clear the screen themselves, so it is done here when they are
            // shown alone.
            PrintRaw("\033[2J");
            ShowMount();
            return;
        }
        if (m_command_line->HasSwitch("special")) {
            Show("PROGRAM_INTRO_SPECIAL");
            return;
        }
        // The tour follows. Its mount page is printed below the welcome text without clearing,
        // whereas the two later pages start on an empty screen, so the waits before them give the
        // user time to read.
        Show("PROGRAM_INTRO");
        WaitForKey();
        ShowMount();
        WaitForKey();
        Show("PROGRAM_INTRO_CDROM");
        WaitForKey();
        // No wait follows the last page, so the program ends with the text still on the screen.
        Show("PROGRAM_INTRO_SPECIAL");
    }

private:
    // The text is looked up anew at each call rather than taken from the table above, so what is
    // shown is whatever the message store holds for the key at that time.
    void Show(const char* key) { PrintRaw(MESSAGES_Lookup(key)); }
    // The box with the host-path example of this host: Linux paths.
    void ShowMount()
    {
        // The order matters here: the introduction, the box with the example, then what to do once
        // the drive exists. Each text ends with a line break, so the next one starts on a new
        // line.
        Show("PROGRAM_INTRO_MOUNT_START");
        Show("PROGRAM_INTRO_MOUNT_OTHER");
        Show("PROGRAM_INTRO_MOUNT_END");
    }
    // Reads one byte from handle 0, the standard input, so redirected input can page through the
    // tour as well. Neither the byte nor the outcome of the read is looked at: whichever key comes
    // moves on, and so does a read that fails.
    static void WaitForKey()
    {
        uint8_t key = 0;
        // The count is a variable of its own because DOS_ReadHandle takes it as its third
        // argument; 1 asks for a single byte, the size of key.
        uint16_t count = 1;
        DOS_ReadHandle(0, &key, count);
    }
};

} // namespace

void INTRO_DefineMessages()
{
    // Keys and texts are string literals, which exist for the whole run of the emulator, so the
    // pointers passed on here never go stale.
    for (const IntroMessage& message : INTRO_MESSAGES)
        MESSAGES_Define(message.key, message.text);
}

// The new object is handed over through out, and nothing here keeps a pointer to it or deletes it.
void PROGRAMS_NewIntro(Program** out)
{
    *out = new INTRO;
}
