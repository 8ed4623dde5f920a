// Host CD-ROM drives on Linux without a drive: both kinds (the CD-ROM ioctls
// and SCSI commands through SG_IO) run against a stand-in drive that records
// every ioctl, pread and command block and answers from a canned disc. The
// table of contents is checked against a cue sheet with the same tracks,
// digital extraction against the mixer's "CDAUDIO" channel, and the choice of
// kind against a canned mounts table.
#include <cstring>
#include <fstream>
#include <linux/cdrom.h>
#include <memory>
#include <scsi/sg.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "dos/cdrom/cdrom.h"
#include "dos/cdrom/cdrom_image.h"
#include "dos/cdrom/cdrom_linux_drive.h"
#include "dos/cdrom/cdrom_linux_ioctl.h"
#include "dos/cdrom/cdrom_linux_sgio.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "support/sound_fixture.h"
#include "support/temp_folder.h"

namespace {

// One record per call, in call order. Only the fields that fit the kind of call are filled; the
// rest stay zero or empty, so a test should first look at what and request.
struct DriveCall {
    std::string what; // "open", "close", "ioctl", "pread", "sgio"
    unsigned long request = 0;
    int64_t offset = 0;
    uint64_t length = 0;
    cdrom_msf play {};
    // A copy of the caller's struct. Its buf still points into the caller's memory, so only the
    // address and count are of use later.
    cdrom_read_audio audio {};
    std::vector<uint8_t> block; // SG_IO command block
    uint32_t data_length = 0;
    uint32_t timeout = 0;
};

DriveCall MakeCall(const std::string& what, unsigned long request = 0)
{
    DriveCall call;
    call.what = what;
    call.request = request;
    return call;
}

struct TocRow {
    CdMsf start;
    uint8_t control;
};

// The disc and what the drive was asked.
struct FakeDisc {
    // toc must hold last - first + 2 rows, one per track and the lead-out at the end; a test that
    // changes last changes toc with it. An empty toc stands for no disc.
    int first = 1;
    int last = 3;
    // A data track, two audio tracks, the lead-out.
    std::vector<TocRow> toc = {{{0, 2, 0}, 4}, {{0, 6, 0}, 0}, {{0, 8, 0}, 0}, {{0, 10, 0}, 0}};
    // Makes Pread, CDROMREADAUDIO and the READ CD command fail; the table of contents and the
    // subchannel go on answering.
    bool fail_reads = false;
    std::vector<DriveCall> calls;

    // The offset / 2048 term makes neighbouring sectors differ: 7 * 2048 is a multiple of 256, so
    // offset * 7 alone would repeat in every sector and a read of the wrong one would pass.
    static uint8_t CookedByte(int64_t offset) { return uint8_t(offset * 7 + offset / 2048); }
    // The sector and the place in it both count, and i >> 8 keeps the pattern from repeating every
    // 256 bytes. RawByte(310, 0) is 4030 cut to a byte, 190.
    static uint8_t RawByte(int64_t sector, uint32_t i)
    {
        return uint8_t(sector * 13 + i * 3 + (i >> 8));
    }
    int Count(const std::string& what) const
    {
        int n = 0;
        for (const DriveCall& call : calls)
            n += call.what == what;
        return n;
    }
    std::vector<DriveCall> Ioctls(unsigned long request) const
    {
        std::vector<DriveCall> found;
        for (const DriveCall& call : calls) {
            if (call.what == "ioctl" && call.request == request)
                found.push_back(call);
        }
        return found;
    }
    std::vector<DriveCall> Commands() const
    {
        std::vector<DriveCall> found;
        for (const DriveCall& call : calls) {
            if (call.what == "sgio")
                found.push_back(call);
        }
        return found;
    }
};
// The function that makes the drives takes no argument, so they reach the test's disc through this
// pointer. It has to be set before the first drive opens and stay set until the last one has
// closed.
FakeDisc* fake_disc = nullptr;

// "/dev/sr0" is a CD-ROM drive, "/dev/sda1" a disk; nothing else opens.
class FakeCdDrive final : public HostCdDrive {
public:
    bool Open(const std::string& device) override
    {
        if (device != "/dev/sr0" && device != "/dev/sda1")
            return false;
        m_device = device;
        fake_disc->calls.push_back(MakeCall("open"));
        return true;
    }
    // Closing a drive that is not open is allowed and not recorded, so each recorded close belongs
    // to a drive that was open.
    void Close() override
    {
        if (!m_device.empty())
            fake_disc->calls.push_back(MakeCall("close"));
        m_device.clear();
    }
    // Gives -1 on failure and records failed requests too. A request it does not know fails. The
    // disk never answers CDROM_GET_CAPABILITY, which is what marks it as no CD-ROM drive.
    int Ioctl(unsigned long request, void* argument) override
    {
        FakeDisc& disc = *fake_disc;
        DriveCall call = MakeCall("ioctl", request);
        int result = 0;
        if (m_device.empty())
            result = -1;
        else if (request == CDROM_GET_CAPABILITY)
            result = m_device == "/dev/sr0" ? CDC_PLAY_AUDIO | CDC_OPEN_TRAY : -1;
        else if (request == CDROMREADTOCHDR) {
            auto* header = static_cast<cdrom_tochdr*>(argument);
            header->cdth_trk0 = uint8_t(disc.first);
            header->cdth_trk1 = uint8_t(disc.last);
        } else if (request == CDROMREADTOCENTRY) {
            auto* entry = static_cast<cdrom_tocentry*>(argument);
            // Tracks are counted from the first one and the lead-out comes behind the last: with
            // tracks 1 to 3, track 2 is row 1 and CDROM_LEADOUT row 3.
            const int index = entry->cdte_track == CDROM_LEADOUT ? disc.last - disc.first + 1
                                                                 : entry->cdte_track - disc.first;
            // Only minute, second and frame addresses are answered. With an empty toc every index
            // is out of range, so the header still reads but no entry does.
            if (entry->cdte_format != CDROM_MSF || index < 0 || index >= int(disc.toc.size()))
                result = -1;
            else {
                entry->cdte_adr = 1;
                entry->cdte_ctrl = disc.toc[size_t(index)].control & 15;
                entry->cdte_addr.msf = {disc.toc[size_t(index)].start.minute,
                    disc.toc[size_t(index)].start.second, disc.toc[size_t(index)].start.frame};
            }
        } else if (request == CDROMSUBCHNL) {
            auto* channel = static_cast<cdrom_subchnl*>(argument);
            channel->cdsc_audiostatus = CDROM_AUDIO_PAUSED;
            channel->cdsc_adr = 1;
            channel->cdsc_ctrl = 0;
            channel->cdsc_trk = 2;
            channel->cdsc_ind = 1;
            // Track 2 begins at 00:06:00, so 00:06:10 on the disc and 00:00:10 within the track
            // agree.
            channel->cdsc_absaddr.msf = {0, 6, 10};
            channel->cdsc_reladdr.msf = {0, 0, 10};
        } else if (request == CDROMPLAYMSF)
            call.play = *static_cast<cdrom_msf*>(argument);
        else if (request == CDROMREADAUDIO) {
            auto* read = static_cast<cdrom_read_audio*>(argument);
            call.audio = *read;
            if (disc.fail_reads)
                result = -1;
            else {
                // The caller's buffer has to hold nframes * 2352 bytes. The address is taken as a
                // block number; the test checks addr_format in the record.
                for (int s = 0; s < read->nframes; ++s) {
                    for (uint32_t i = 0; i < CD_SECTOR_RAW; ++i)
                        read->buf[size_t(s) * CD_SECTOR_RAW + i]
                            = FakeDisc::RawByte(read->addr.lba + s, i);
                }
            }
        } else if (request != CDROMPAUSE && request != CDROMRESUME && request != CDROMSTOP
            && request != CDROMEJECT && request != CDROMCLOSETRAY)
            result = -1;
        // Recorded last because the play and audio fields are filled on the way through the
        // branches.
        disc.calls.push_back(call);
        return result;
    }
    int64_t Pread(void* destination, uint64_t count, int64_t offset) override
    {
        DriveCall call = MakeCall("pread");
        call.offset = offset;
        call.length = count;
        fake_disc->calls.push_back(call);
        if (m_device.empty() || fake_disc->fail_reads)
            return -1;
        for (uint64_t i = 0; i < count; ++i)
            static_cast<uint8_t*>(destination)[i] = FakeDisc::CookedByte(offset + int64_t(i));
        return int64_t(count);
    }
    // The result only says that the command reached the drive, so it is true even for a failed
    // READ CD; the failure stands in header.status, which callers have to check as well.
    bool SgIo(sg_io_hdr& header) override
    {
        FakeDisc& disc = *fake_disc;
        DriveCall call = MakeCall("sgio");
        call.block.assign(header.cmdp, header.cmdp + header.cmd_len);
        call.data_length = header.dxfer_len;
        call.timeout = header.timeout;
        disc.calls.push_back(call);
        auto* data = static_cast<uint8_t*>(header.dxferp);
        const uint8_t* block = header.cmdp;
        header.status = 0;
        if (block[0] == 0x43) {
            data[2] = uint8_t(disc.first);
            data[3] = uint8_t(disc.last);
            for (size_t i = 0; i < disc.toc.size(); ++i) {
                // The answer has a 4-byte header and then 8 bytes per track: control in the low
                // half of byte 1, the track number in byte 2 with 0xAA for the lead-out, and the
                // address in bytes 5 to 7.
                uint8_t* descriptor = data + 4 + 8 * i;
                descriptor[1] = uint8_t(0x10 | disc.toc[i].control);
                descriptor[2] = i + 1 == disc.toc.size() ? 0xAA : uint8_t(disc.first + int(i));
                descriptor[5] = disc.toc[i].start.minute;
                descriptor[6] = disc.toc[i].start.second;
                descriptor[7] = disc.toc[i].start.frame;
            }
        } else if (block[0] == 0x42 && block[3] == 2) {
            // Media catalog number: MCVAL set, 13 digits and a zero byte.
            data[8] = 0x80;
            std::memcpy(data + 9, "0123456789012\0", 14);
        } else if (block[0] == 0x42 && block[3] == 1) {
            // 0x11 is audio play in progress, and 0x12 below is paused. The addresses agree with
            // the disc: track 3 begins at 00:08:00, so 00:08:05 is 00:00:05 into it.
            data[1] = 0x11;
            data[5] = 0x10; // ADR 1, audio
            data[6] = 3;
            data[7] = 1;
            data[9] = 0, data[10] = 8, data[11] = 5;
            data[13] = 0, data[14] = 0, data[15] = 5;
        } else if (block[0] == 0x42) {
            data[1] = 0x12;
        } else if (block[0] == 0xBE && disc.fail_reads) {
            header.status = 2; // CHECK CONDITION; nothing transferred
        } else if (block[0] == 0xBE) {
            // Block address and sector count are big-endian, four and three bytes long: 0, 0,
            // 0x01, 0x36 is sector 310.
            const uint32_t first
                = uint32_t(block[2]) << 24 | block[3] << 16 | block[4] << 8 | block[5];
            const uint32_t count = uint32_t(block[6]) << 16 | block[7] << 8 | block[8];
            // Byte 9 chooses the parts of a sector: 0x10 is the user data alone, 2048 bytes, and
            // the other value the test expects, 0xF0, the whole 2352.
            const uint32_t size = block[9] == 0x10 ? CD_SECTOR_COOKED : CD_SECTOR_RAW;
            for (uint32_t s = 0; s < count; ++s) {
                for (uint32_t i = 0; i < size; ++i) {
                    data[s * size + i] = size == CD_SECTOR_COOKED
                        ? FakeDisc::CookedByte(int64_t(first + s) * 2048 + i)
                        : FakeDisc::RawByte(first + s, i);
                }
            }
        } else if (block[0] == 0x12) {
            // The standard inquiry fields from byte 8 on: 8 characters of vendor, 16 of product
            // and 4 of revision, 28 in all, which fills the answer up to its 36 bytes.
            std::memcpy(data + 8, "QUARVO  CD-TEST DRIVE   1.00", 28);
        }
        return true;
    }

private:
    std::string m_device;
};

std::unique_ptr<HostCdDrive> MakeFakeDrive()
{
    return std::make_unique<FakeCdDrive>();
}

// The drive maker, the mounts table and fake_disc are global to the program, so TearDown has to
// put them back for tests that follow. Interfaces are locals of the test body and close before
// that, while fake_disc is still set.
class HostCd : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_disc = &m_disc;
        CDROM_SetHostDriveMaker(MakeFakeDrive);
        // The mounts table writes a space in a path as \040, so the second line is the folder
        // "/media/cd rom" and has to be decoded before it matches.
        CDROM_SetMountsTable(m_folder.Write("mounts",
            "/dev/sda1 " + m_folder.Path()
                + " ext4 rw 0 0\n"
                  "/dev/sr0 /media/cd\\040rom iso9660 ro,nosuid 0 0\n"));
        m_mixer = MixerSection(true, 44100, 1024, 0);
        MIXER_Startup(m_mixer.get());
        PAGING_Initialize();
        MEM_Initialize(2);
    }
    void TearDown() override
    {
        MEM_Shutdown();
        m_mixer.reset();
        CDROM_SetHostDriveMaker(nullptr);
        CDROM_SetMountsTable("/proc/self/mounts");
        fake_disc = nullptr;
    }
    // Opens by the mount point, so the way from path to device through the mounts table is covered
    // too. The log is cleared, so a test sees only its own calls. EXPECT is used since ASSERT
    // cannot return from a function with a result.
    std::unique_ptr<CDROM_Interface_Ioctl> OpenIoctl(CdIoctlAudioMode mode)
    {
        auto cd = std::make_unique<CDROM_Interface_Ioctl>(mode);
        EXPECT_TRUE(cd->OpenDevice("/media/cd rom", -1));
        m_disc.calls.clear();
        return cd;
    }
    std::unique_ptr<CDROM_Interface_Aspi> OpenAspi()
    {
        auto cd = std::make_unique<CDROM_Interface_Aspi>();
        EXPECT_TRUE(cd->OpenDevice("/dev/sr0", -1));
        m_disc.calls.clear();
        return cd;
    }
    static std::vector<uint8_t> GuestBytes(LinearAddress address, size_t count)
    {
        std::vector<uint8_t> bytes(count);
        MEM_ReadToHost(address, bytes.data(), count);
        return bytes;
    }

    FakeDisc m_disc;
    TempFolder m_folder;
    std::unique_ptr<Section_prop> m_mixer;
};

// The same three tracks as a cue sheet: 600 sectors, track 2 from sector
// 300, track 3 from 450.
std::string WriteCue(const TempFolder& folder)
{
    // Written as DISC.BIN though the sheet names disc.bin: the load has to match without regard to
    // case. The stream is a temporary, so the file is complete and closed before the sheet is
    // written.
    std::ofstream(folder.File("DISC.BIN"), std::ios::binary)
        << std::string(600 * CD_SECTOR_RAW, '\0');
    // Cue positions count from the start of the file and lack the 150 frames of the disc's table:
    // 00:04:00 is sector 300 and answers to 00:06:00 in the fake drive's toc.
    return folder.Write("disc.cue",
        "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n  TRACK 03 AUDIO\n    INDEX 01 00:06:00\n");
}

TEST_F(HostCd, TableOfContentsAnswersAsTheImageOfTheSameTracks)
{
    CDROM_Interface_Image image(0);
    ASSERT_TRUE(image.LoadCueSheet(WriteCue(m_folder).c_str()));
    auto extraction = OpenIoctl(CD_AUDIO_DIGITAL_EXTRACTION);
    auto commands = OpenIoctl(CD_AUDIO_PLAY_COMMANDS);
    auto aspi = OpenAspi();
    CDROM_Interface* kinds[] = {extraction.get(), commands.get(), aspi.get()};
    const char* names[] = {"ioctl, extraction", "ioctl, play commands", "SG_IO"};

    int image_first = 0, image_last = 0;
    CdMsf image_lead_out;
    ASSERT_TRUE(image.ReadTrackRange(image_first, image_last, image_lead_out));
    ASSERT_EQ(image_lead_out, CdMsf({0, 10, 0}));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        int first = 0, last = 0;
        CdMsf lead_out;
        ASSERT_TRUE(kinds[k]->ReadTrackRange(first, last, lead_out));
        EXPECT_EQ(first, image_first);
        EXPECT_EQ(last, image_last);
        EXPECT_EQ(lead_out, image_lead_out);
        for (int track = 1; track <= 3; ++track) {
            SCOPED_TRACE(track);
            CdMsf want_start, start;
            // The two start values differ, so an attribute that both sides leave unset cannot pass
            // as equal.
            uint8_t want_attribute = 0xFF, attribute = 0xEE;
            ASSERT_TRUE(image.ReadTrackEntry(track, want_start, want_attribute));
            ASSERT_TRUE(kinds[k]->ReadTrackEntry(track, start, attribute));
            EXPECT_EQ(start, want_start);
            EXPECT_EQ(attribute, want_attribute);
        }
    }

    // Extraction reports the player's position as the image does; the time
    // within the track counts from the track's start (00:00:00 at its
    // first sector), where the image adds 150 frames.
    const struct {
        uint32_t sector;
        uint8_t track;
        uint32_t track_start;
    } plays[]
        = {{0, 1, 0}, {299, 1, 0}, {300, 2, 300}, {449, 2, 300}, {450, 3, 450}, {599, 3, 450}};
    // First and last sector of each track, so a boundary off by one names the wrong track. At 599
    // the ten sectors asked for run past the lead-out, and the start still has to succeed.
    for (const auto& play : plays) {
        SCOPED_TRACE(play.sector);
        uint8_t attribute = 0xEE, track = 0, index = 0;
        uint8_t want_attribute = 0xFF, want_track = 0, want_index = 0;
        CdMsf relative, absolute, want_relative, want_absolute;
        ASSERT_TRUE(image.StartAudio(play.sector, 10));
        ASSERT_TRUE(image.ReadSubchannel(
            want_attribute, want_track, want_index, want_relative, want_absolute));
        ASSERT_TRUE(extraction->StartAudio(play.sector, 10));
        ASSERT_TRUE(extraction->ReadSubchannel(attribute, track, index, relative, absolute));
        EXPECT_EQ(track, want_track);
        EXPECT_EQ(track, play.track);
        EXPECT_EQ(attribute, want_attribute);
        EXPECT_EQ(index, want_index);
        EXPECT_EQ(absolute, want_absolute);
        EXPECT_EQ(absolute, CDROM_FramesToMsf(play.sector + 150));
        // For sector 449 extraction gives 149 frames, 00:01:74, and the image 299.
        EXPECT_EQ(relative, CDROM_FramesToMsf(play.sector - play.track_start));
        EXPECT_EQ(CDROM_MsfToFrames(want_relative), play.sector - play.track_start + 150);
    }
    extraction->HaltAudio();
}

TEST_F(HostCd, IoctlKindCallsTheDrive)
{
    auto cd = OpenIoctl(CD_AUDIO_PLAY_COMMANDS);
    ASSERT_TRUE(cd->StartAudio(0, 75));
    std::vector<DriveCall> plays = m_disc.Ioctls(CDROMPLAYMSF);
    ASSERT_EQ(plays.size(), 1u);
    const cdrom_msf& msf = plays[0].play;
    // The end is start plus count: sectors 0 and 75 become 00:02:00 and 00:03:00 with the 150
    // frames added.
    EXPECT_EQ(std::vector<int>({msf.cdmsf_min0, msf.cdmsf_sec0, msf.cdmsf_frame0, msf.cdmsf_min1,
                  msf.cdmsf_sec1, msf.cdmsf_frame1}),
        std::vector<int>({0, 2, 0, 0, 3, 0}));

    const struct {
        unsigned long request;
        bool (*call)(CDROM_Interface&);
    } controls[] = {
        {CDROMPAUSE, [](CDROM_Interface& c) { return c.SetAudioPause(false); }},
        {CDROMRESUME, [](CDROM_Interface& c) { return c.SetAudioPause(true); }},
        {CDROMSTOP, [](CDROM_Interface& c) { return c.HaltAudio(); }},
        {CDROMEJECT, [](CDROM_Interface& c) { return c.EjectOrLoad(true); }},
        {CDROMCLOSETRAY, [](CDROM_Interface& c) { return c.EjectOrLoad(false); }},
    };
    // Each control has to be a single ioctl and nothing else, which the cleared log and its size
    // of 1 prove.
    for (const auto& row : controls) {
        SCOPED_TRACE(row.request);
        m_disc.calls.clear();
        EXPECT_TRUE(row.call(*cd));
        ASSERT_EQ(m_disc.calls.size(), 1u);
        EXPECT_EQ(m_disc.calls[0].request, row.request);
    }

    // The drive's Q subchannel and audio status.
    uint8_t attribute = 0xEE, track = 0, index = 0;
    CdMsf relative, absolute;
    ASSERT_TRUE(cd->ReadSubchannel(attribute, track, index, relative, absolute));
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(track, 2);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(absolute, CdMsf({0, 6, 10}));
    EXPECT_EQ(relative, CdMsf({0, 0, 10}));
    bool playing = true, paused = false;
    ASSERT_TRUE(cd->QueryAudioState(playing, paused));
    EXPECT_FALSE(playing);
    EXPECT_TRUE(paused);

    // Cooked sectors: one pread at sector x 2048, 64-bit beyond 4 GB.
    const struct {
        uint32_t first;
        uint32_t count;
        int64_t offset;
    } reads[] = {{16, 2, 32768}, {3000000, 1, 6144000000}};
    // 3000000 * 2048 is 6144000000; held in 32 bits it would wrap to 1849032704 and read another
    // sector.
    for (const auto& row : reads) {
        SCOPED_TRACE(row.first);
        m_disc.calls.clear();
        ASSERT_TRUE(cd->ReadDataSectors(0x10000, false, row.first, row.count));
        ASSERT_EQ(m_disc.calls.size(), 1u);
        EXPECT_EQ(m_disc.calls[0].what, "pread");
        EXPECT_EQ(m_disc.calls[0].offset, row.offset);
        EXPECT_EQ(m_disc.calls[0].length, row.count * 2048u);
        const std::vector<uint8_t> got = GuestBytes(0x10000, row.count * 2048);
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] != FakeDisc::CookedByte(row.offset + int64_t(i))) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
    }

    // Raw sectors through CDROMREADAUDIO by block address.
    m_disc.calls.clear();
    // Both sectors are asked for in one ioctl, while the audio player fetches them one at a time.
    ASSERT_TRUE(cd->ReadDataSectors(0x20000, true, 310, 2));
    std::vector<DriveCall> audio = m_disc.Ioctls(CDROMREADAUDIO);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].audio.addr_format, CDROM_LBA);
    EXPECT_EQ(audio[0].audio.addr.lba, 310);
    EXPECT_EQ(audio[0].audio.nframes, 2);
    const std::vector<uint8_t> raw = GuestBytes(0x20000, 2 * CD_SECTOR_RAW);
    EXPECT_EQ(raw[0], FakeDisc::RawByte(310, 0));
    EXPECT_EQ(raw[CD_SECTOR_RAW + 1000], FakeDisc::RawByte(311, 1000));

    // A failed read gives false and zeros.
    m_disc.fail_reads = true;
    // Both areas still hold bytes from the good reads above, so zeros show that they were cleared
    // and not just left alone.
    EXPECT_FALSE(cd->ReadDataSectors(0x10000, false, 16, 2));
    EXPECT_EQ(GuestBytes(0x10000, 4096), std::vector<uint8_t>(4096, 0));
    EXPECT_FALSE(cd->ReadDataSectors(0x20000, true, 310, 2));
    EXPECT_EQ(GuestBytes(0x20000, 2 * CD_SECTOR_RAW), std::vector<uint8_t>(2 * CD_SECTOR_RAW, 0));
}

TEST_F(HostCd, ChangedLeadOutReopensTheDeviceOnceAndRebuildsTheTable)
{
    auto cd = OpenIoctl(CD_AUDIO_DIGITAL_EXTRACTION);
    bool present = false, changed = false, tray_open = true;
    ASSERT_TRUE(cd->QueryMediaState(present, changed, tray_open));
    EXPECT_TRUE(present);
    EXPECT_FALSE(tray_open);
    EXPECT_TRUE(changed) << "the first disc seen";
    m_disc.calls.clear();
    ASSERT_TRUE(cd->QueryMediaState(present, changed, tray_open));
    EXPECT_FALSE(changed);
    EXPECT_EQ(m_disc.Count("open"), 0);

    // Another disc: one audio track to 00:30:00.
    m_disc.last = 1;
    // A lead-out at 00:30:00 is sector 2100. Sector 1000, played below, lies behind the old disc's
    // end at 600, so it is found only in a table read again.
    m_disc.toc = {{{0, 2, 0}, 0}, {{0, 30, 0}, 0}};
    m_disc.calls.clear();
    ASSERT_TRUE(cd->QueryMediaState(present, changed, tray_open));
    EXPECT_TRUE(changed);
    EXPECT_EQ(m_disc.Count("close"), 1);
    EXPECT_EQ(m_disc.Count("open"), 1);
    // This query must take the new lead-out as known; a change reported again would reopen the
    // device at every poll.
    ASSERT_TRUE(cd->QueryMediaState(present, changed, tray_open));
    EXPECT_FALSE(changed);
    EXPECT_EQ(m_disc.Count("open"), 1);

    // The new disc's track holds sector 1000.
    ASSERT_TRUE(cd->StartAudio(1000, 10));
    uint8_t attribute = 0xEE, track = 0, index = 0;
    CdMsf relative, absolute;
    ASSERT_TRUE(cd->ReadSubchannel(attribute, track, index, relative, absolute));
    EXPECT_EQ(track, 1);
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(relative, CDROM_FramesToMsf(1000));
    cd->HaltAudio();

    // No disc: not present, the tray open.
    m_disc.toc.clear();
    ASSERT_TRUE(cd->QueryMediaState(present, changed, tray_open));
    EXPECT_FALSE(present);
    EXPECT_TRUE(tray_open);
}

TEST_F(HostCd, ExtractionFeedsTheDrivesRawSectorsToTheChannel)
{
    auto cd = OpenIoctl(CD_AUDIO_DIGITAL_EXTRACTION);
    AudioChannel* channel = MIXER_LookupChannel("CDAUDIO");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->enabled);
    channel->PullFrames(channel->frames_done + 500); // idle
    ASSERT_TRUE(cd->StartAudio(300, 3));
    uint8_t attribute = 0, track = 0, index = 0;
    CdMsf relative, absolute;
    ASSERT_TRUE(cd->ReadSubchannel(attribute, track, index, relative, absolute));
    EXPECT_EQ(absolute, CDROM_FramesToMsf(450));
    EXPECT_EQ(track, 2);

    // Three sectors are 1764 frames; then silence.
    const uint64_t from = channel->frames_done;
    // The range ends in the second pull, at frame 1764, so both the step from one pull to the next
    // and the end inside a pull are covered.
    channel->PullFrames(from + 1000);
    channel->PullFrames(from + 2000);
    const std::vector<RingValue> heard = RingValues(from, 2000);
    std::vector<RingValue> wanted;
    for (uint32_t sector = 300; sector < 303; ++sector) {
        for (uint32_t i = 0; i < CD_SECTOR_RAW; i += 4) {
            const uint8_t b[4] = {FakeDisc::RawByte(sector, i), FakeDisc::RawByte(sector, i + 1),
                FakeDisc::RawByte(sector, i + 2), FakeDisc::RawByte(sector, i + 3)};
            int16_t sample[2];
            std::memcpy(sample, b, 4);
            wanted.push_back({sample[0], sample[1]});
        }
    }
    // The channel's feed reaches the ring one frame late.
    ASSERT_EQ(heard.size(), 2000u);
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (heard[i + 1] != wanted[i]) {
            ADD_FAILURE() << "frame " << i << ": heard " << heard[i + 1].left << ","
                          << heard[i + 1].right << " wanted " << wanted[i].left << ","
                          << wanted[i].right;
            break;
        }
    }
    EXPECT_EQ(heard[1900], RingValue({0, 0}));
    std::vector<int> sectors;
    for (const DriveCall& call : m_disc.Ioctls(CDROMREADAUDIO)) {
        EXPECT_EQ(call.audio.nframes, 1);
        sectors.push_back(call.audio.addr.lba);
    }
    // Each sector is fetched once and in order, and none beyond the range.
    EXPECT_EQ(sectors, std::vector<int>({300, 301, 302}));
    bool playing = true, paused = true;
    ASSERT_TRUE(cd->QueryAudioState(playing, paused));
    EXPECT_FALSE(playing) << "the end of the range";
    cd.reset();
    EXPECT_FALSE(channel->enabled) << "the last medium of the player went";
}

TEST_F(HostCd, ScsiKindSendsTheCommandBlocks)
{
    auto cd = OpenAspi();
    using Bytes = std::vector<uint8_t>;
    // The calls from here to InquiryName() each send one command, and their order is the order of
    // the rows in sent; a call added or moved needs its row added or moved too.
    ASSERT_TRUE(cd->StartAudio(0, 75));
    ASSERT_TRUE(cd->SetAudioPause(true));
    ASSERT_TRUE(cd->HaltAudio());
    ASSERT_TRUE(cd->EjectOrLoad(true));
    ASSERT_TRUE(cd->EjectOrLoad(false));
    int first = 0, last = 0;
    CdMsf lead_out;
    ASSERT_TRUE(cd->ReadTrackRange(first, last, lead_out));
    bool playing = false, paused = false;
    ASSERT_TRUE(cd->QueryAudioState(playing, paused));
    EXPECT_FALSE(playing);
    EXPECT_TRUE(paused);
    uint8_t attribute = 0xEE, track = 0, index = 0;
    CdMsf relative, absolute;
    ASSERT_TRUE(cd->ReadSubchannel(attribute, track, index, relative, absolute));
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(track, 3);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(absolute, CdMsf({0, 8, 5}));
    EXPECT_EQ(relative, CdMsf({0, 0, 5}));
    uint8_t catalog[7] = {};
    ASSERT_TRUE(cd->ReadCatalogNumber(attribute, catalog));
    // The 13 digits are packed two to a byte, and the last byte, with one digit left over, gets a
    // zero in its low half: 0x20.
    EXPECT_EQ(Bytes(catalog, catalog + 7), Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x20}));
    ASSERT_TRUE(cd->ReadDataSectors(0x10000, false, 16, 2));
    ASSERT_TRUE(cd->ReadDataSectors(0x20000, true, 310, 1));
    // The spaces that fill up the inquiry fields become underscores, and the name ends before the
    // dot of the revision.
    EXPECT_EQ(cd->InquiryName(), "QUARVO__CD-TEST_DRIVE___1");

    // The timeouts are in milliseconds, and only the play command has the shorter one. 0x324 is 4
    // + 100 * 8 = 804 bytes, room for 99 tracks and the lead-out; two cooked sectors make 4096;
    // 0x01, 0x36 is sector 310.
    const struct {
        Bytes block;
        uint32_t data_length;
        uint32_t timeout;
    } sent[] = {
        {{0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0x4B, 0, 0}, 0, 10000},
        {{0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, 30000},
        {{0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 30000},
        {{0x1B, 1, 0, 0, 2, 0}, 0, 30000},
        {{0x1B, 1, 0, 0, 3, 0}, 0, 30000},
        {{0x43, 2, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 0x324, 30000},
        {{0x42, 2, 0, 0, 0, 0, 0, 0, 4, 0}, 4, 30000},
        {{0x42, 2, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16, 30000},
        {{0x42, 2, 0x40, 2, 0, 0, 0, 0, 24, 0}, 24, 30000},
        {{0xBE, 0, 0, 0, 0, 0x10, 0, 0, 2, 0x10, 0, 0}, 4096, 30000},
        {{0xBE, 0, 0, 0, 0x01, 0x36, 0, 0, 1, 0xF0, 0, 0}, 2352, 30000},
        {{0x12, 0, 0, 0, 36, 0}, 36, 30000},
    };
    const std::vector<DriveCall> commands = m_disc.Commands();
    ASSERT_EQ(commands.size(), std::size(sent));
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(commands[i].block, sent[i].block);
        EXPECT_EQ(commands[i].data_length, sent[i].data_length);
        EXPECT_EQ(commands[i].timeout, sent[i].timeout);
    }
    const Bytes cooked = GuestBytes(0x10000, 4096);
    for (size_t i = 0; i < cooked.size(); ++i) {
        if (cooked[i] != FakeDisc::CookedByte(32768 + int64_t(i))) {
            ADD_FAILURE() << "cooked byte " << i;
            break;
        }
    }
    EXPECT_EQ(GuestBytes(0x20000 + 2351, 1)[0], FakeDisc::RawByte(310, 2351));

    // A READ CD that fails hands the guest zeros, never stale buffer bytes.
    m_disc.fail_reads = true;
    // Filled with 0xFF beforehand, so the zeros below must have been written by the failed read.
    MEM_WriteFromHost(0x10000, Bytes(4096, 0xFF).data(), 4096);
    EXPECT_FALSE(cd->ReadDataSectors(0x10000, false, 16, 2));
    EXPECT_EQ(GuestBytes(0x10000, 4096), Bytes(4096, 0));
}

TEST_F(HostCd, MountPathsAreClassified)
{
    // A file of zeros has no volume descriptor and still counts as an image, so the kind does not
    // depend on valid contents.
    const std::string image = m_folder.Write("game.iso", std::string(4096, '\0'));
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder.File("games") + "'").c_str()), 0);
    // Both spellings of the mount point, with and without the slash at the end, lead to the same
    // drive. The disk's mount point and its device give CD_MOUNT_DIRECTORY and no device name,
    // since being in the mounts table or under /dev is not enough.
    const struct {
        std::string path;
        CdMountKind kind;
        std::string device;
    } rows[] = {
        {"/media/cd rom", CD_MOUNT_HOST_DRIVE, "/dev/sr0"},
        {"/media/cd rom/", CD_MOUNT_HOST_DRIVE, "/dev/sr0"},
        {"/dev/sr0", CD_MOUNT_HOST_DRIVE, "/dev/sr0"},
        {m_folder.File("games"), CD_MOUNT_DIRECTORY, ""},
        {image, CD_MOUNT_IMAGE, ""},
        {m_folder.Path(), CD_MOUNT_DIRECTORY, ""}, // the mount point of a disk
        {"/dev/sda1", CD_MOUNT_DIRECTORY, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(CDROM_ClassifyMountPath(row.path.c_str(), -1), row.kind);
        EXPECT_EQ(CDROM_HostCdDeviceOf(row.path.c_str()), row.device);
    }

    // Neither kind opens what is no CD-ROM drive.
    for (const std::string& path : {m_folder.Path(), image, std::string("/dev/sda1")}) {
        SCOPED_TRACE(path);
        // The fake does open /dev/sda1, so a successful open alone must not be enough for either
        // kind.
        EXPECT_FALSE(CDROM_Interface_Ioctl(CD_AUDIO_PLAY_COMMANDS).OpenDevice(path.c_str(), -1));
        EXPECT_FALSE(CDROM_Interface_Aspi().OpenDevice(path.c_str(), -1));
    }
}

} // namespace
