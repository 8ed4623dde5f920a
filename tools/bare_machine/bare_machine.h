// tools/bare_machine/bare_machine.h -- the pieces of the bare-machine runner:
// it boots a raw floppy image or a 64 KiB ROM on the real machine, with guest
// output on port E9h and the end of the run on port F4h (the ports of qemu's
// isa-debugcon and isa-debug-exit devices), so CPU behaviour can be tested end
// to end before a BIOS or DOS exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exit statuses besides the guest's own F4h byte.
constexpr int BARE_EXIT_USAGE = 2;        // bad command line, unreadable image
constexpr int BARE_EXIT_TIME_LIMIT = 124; // --max-ms reached (as timeout(1) reports)
constexpr int BARE_EXIT_MACHINE_ERROR = 125;

// Ends the run with a status; thrown from port and tick handlers, it unwinds
// every nested run loop up to main.
struct BareMachineExit {
    int status;
};

// A command-line or image problem, reported with the usage text (or without
// it, for a value a property refused: the property's reason is in the log).
struct BareMachineUsageError {
    std::string message;
    bool show_usage = true;
};

enum class BootKind { Floppy, Rom };

struct BareMachineOptions {
    BootKind kind = BootKind::Floppy;
    std::string image_path;
    std::vector<std::string> conf_files;
    std::vector<std::string> settings; // "section.property=value"
    std::string cycles;                // empty: as configured
    std::string core;                  // empty: as configured
    uint64_t max_ms = 0;               // 0: no limit
    bool realtime = false;             // pace against the host clock
    std::string screenshot_path;       // empty: no screenshot
    bool dynrec_stats = false;         // log the recompiler's counters at the end
    std::vector<std::string> hotkeys;  // pressed in this order before the guest starts
    std::string midi_record_path;      // empty: MIDI output as configured
};

// Puts the runner's MIDI back end "record" at the head of the handler list,
// writing every message to the file at path; false when it cannot be created.
bool BARE_RecordMidi(const std::string& path);

// Parses the arguments after the program name; throws BareMachineUsageError.
BareMachineOptions BARE_ParseOptions(const std::vector<std::string>& arguments);
const char* BARE_UsageText();

// The image, opened: a regular file of a size the machine can use. Of a ROM all
// 64 KiB are read, of a floppy only the boot sector; the INT 13h reader reads
// further sectors from the file as the guest asks for them.
struct BareImage {
    BareImage() = default;
    BareImage(BareImage&& other) noexcept;
    BareImage& operator=(BareImage&& other) noexcept;
    BareImage(const BareImage&) = delete;
    BareImage& operator=(const BareImage&) = delete;
    ~BareImage(); // closes the file

    // Reads count bytes at offset; false when the file gives fewer.
    bool ReadAt(uint64_t offset, uint8_t* out, size_t count) const;

    int fd = -1;
    uint64_t size = 0;
    std::vector<uint8_t> boot; // the ROM, or sector 0 of the floppy
};
// Throws BareMachineUsageError for a missing image, one that is no regular
// file, or one whose size does not fit (naming the size).
BareImage BARE_OpenImage(const BareMachineOptions& options);

// The guest side of a run: image placement, the debug ports, the INT 13h
// reader and the time limit. BARE_Boot runs inside the start function, after
// every section is initialised; BARE_Shutdown undoes it before the machine is
// taken apart.
// Writes the render pipeline's last completed frame to a PNG file: a palette
// image for 8-bit pictures, RGB for 15-, 16- and 32-bit ones. On failure the
// result names the reason; empty on success.
std::string BARE_WriteScreenshot(const std::string& path);

void BARE_Boot(const BareMachineOptions& options, BareImage image, int guest_output_fd);
void BARE_Shutdown();
// Writes what the guest sent to port E9h and not yet written.
void BARE_FlushGuestOutput();
