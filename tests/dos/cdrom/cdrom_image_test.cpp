// CD images on their own: the cue sheet's tracks against what libcdio's
// cd-info reads from the same cue, the cooked sectors of the bin against the
// ISO that bchunk cuts out of it, plain ISO files of the three sector
// layouts, the refused cue sheets (a FILE that leaves the cue's folder
// among them), and the audio player feeding the real mixer channel.
#include "dos/cdrom/cdrom_image.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "support/cd_images.h"
#include "support/sound_fixture.h"

namespace {

// The image set is built once per suite and shared through the static pointer, so a test that
// writes into its folder leaves files there for later ones and needs names of its own. CdAudio
// inherits these two functions and so gets a second set for its own suite.
class CdImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { images = new CdImageSet; }
    static void TearDownTestSuite()
    {
        delete images;
        images = nullptr;
    }

    static CdImageSet* images;
};
CdImageSet* CdImage::images = nullptr;

// One row of cd-info's list. The lsn counts from the first sector behind the two-second lead:
// 00:06:36 is 6 * 75 + 36 = 486 frames, less 150 gives 336.
struct CdInfoTrack {
    int number; // 170 for the lead-out
    uint32_t lsn;
    std::string type;
};

// cd-info's track list. Its cue reader opens the bin named like the cue, so
// one is linked beside it.
std::vector<CdInfoTrack> CdInfoTracks(const CdImageSet& set)
{
    CD_Shell("ln -sf '" + set.Bin() + "' '" + set.Path("cd.bin") + "'");
    const std::string out
        = CD_Shell("cd-info --no-device-info --no-cddb --cue-file='" + set.Cue() + "'");
    // Rows such as "  2: 00:06:36  000336 audio  false ..." and
    // "170: 00:12:36  000861 leadout (...)".
    std::vector<CdInfoTrack> tracks;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int number = 0, minute = 0, second = 0, frame = 0;
        unsigned lsn = 0;
        char type[16] = {};
        // A row counts only when all six conversions succeed, which drops headings and blank
        // lines; the word test then drops rows of another type. %u reads 000336 as decimal in
        // spite of its leading zeros, and %15s leaves room for the terminator in the 16 bytes.
        if (std::sscanf(line.c_str(), " %d: %d:%d:%d %u %15s", &number, &minute, &second, &frame,
                &lsn, type)
                == 6
            && (std::strcmp(type, "data") == 0 || std::strcmp(type, "audio") == 0
                || std::strcmp(type, "leadout") == 0))
            tracks.push_back({number, lsn, type});
    }
    return tracks;
}

TEST_F(CdImage, CueTracksAgreeWithCdInfo)
{
    CDROM_Interface_Image image(0);
    ASSERT_TRUE(image.LoadCueSheet(images->Cue().c_str()));
    const auto& tracks = image.Tracks();
    const std::vector<CdInfoTrack> reference = CdInfoTracks(*images);
    ASSERT_EQ(reference.size(), 4u);
    ASSERT_EQ(tracks.size(), 4u); // three tracks and the lead-out

    // libcdio's cue reader does not add a PREGAP (silence the file does not
    // hold): every position behind track 3's PREGAP lies that much further
    // on the disc than it reports.
    const uint32_t pregap = CdImageSet::PREGAP_SECTORS;
    struct Row {
        int index;
        uint32_t reference_shift;
        int attribute;
        int64_t length;
        const char* why;
    };
    // The shift stays zero for track 2, whose gap is stored in the bin and counted by both
    // readers. From track 3 on it is the PREGAP, and it carries through to the lead-out, since all
    // that follows is moved by the same amount.
    const Row rows[] = {
        {0, 0, 0x40, images->iso_sectors, "the data track: the ISO's sectors, not the gap"},
        {1, 0, 0x00, images->tone_sectors, "INDEX 01 after the stored two seconds"},
        {2, pregap, 0x00, images->tone_sectors, "behind the PREGAP"},
        {3, pregap, 0x00, 0, "the lead-out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto& track = tracks[size_t(row.index)];
        EXPECT_EQ(track.number, row.index + 1);
        EXPECT_EQ(track.start, int64_t(reference[size_t(row.index)].lsn + row.reference_shift));
        EXPECT_EQ(track.attribute, row.attribute);
        EXPECT_EQ(track.length, row.length);
    }
    // skip is the track's byte offset in the bin. Nothing before track 2 is missing from the file,
    // so its disc sector and file sector agree; track 3 lies directly behind track 2's audio in
    // the file, so its skip leaves the PREGAP out although its start includes it.
    EXPECT_EQ(tracks[1].skip, int64_t(tracks[1].start) * 2352);
    EXPECT_EQ(tracks[2].skip, int64_t(tracks[1].start + images->tone_sectors) * 2352);

    int first = 0, last = 0;
    CdMsf lead_out;
    ASSERT_TRUE(image.ReadTrackRange(first, last, lead_out));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    // Minute, second and frame positions begin at 00:02:00 for sector 0, which is why 150 frames
    // are added to a sector number before it is compared with one.
    EXPECT_EQ(CDROM_MsfToFrames(lead_out), reference[3].lsn + pregap + 150);
    CdMsf start;
    uint8_t attribute = 0;
    ASSERT_TRUE(image.ReadTrackEntry(2, start, attribute));
    EXPECT_EQ(CDROM_MsfToFrames(start), reference[1].lsn + 150);
    EXPECT_FALSE(image.ReadTrackEntry(5, start, attribute));
    uint8_t catalog[7];
    ASSERT_TRUE(image.ReadCatalogNumber(attribute, catalog));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(catalog), 7), "1234567");
    EXPECT_TRUE(image.ContainsDataTrack());
    EXPECT_EQ(image.TrackOfSector(uint32_t(tracks[1].start)), 2);
    EXPECT_EQ(image.TrackOfSector(tracks[2].start), 3);
}

TEST_F(CdImage, CookedSectorsEqualTheIsoBchunkCuts)
{
    CD_Shell("cd '" + images->Folder().Path() + "' && bchunk 'my disc.bin' cd.cue cut");
    const std::string cut = ReadWholeFile(images->Path("cut01.iso"));
    ASSERT_EQ(cut.size(), size_t(images->iso_sectors) * 2048);
    const std::string bin = ReadWholeFile(images->Bin());
    CDROM_Interface_Image image(0);
    ASSERT_TRUE(image.LoadCueSheet(images->Cue().c_str()));
    // Track 1 starts at sector 0 of both disc and bin, so the sector number serves for both files:
    // times 2048 in the ISO, times 2352 in the bin. The cooked read has to drop the sync, header
    // and error-correction bytes that the raw read keeps.
    for (uint32_t sector = 0; sector < images->iso_sectors; ++sector) {
        SCOPED_TRACE(sector);
        uint8_t cooked[2048];
        ASSERT_TRUE(image.FetchSector(cooked, false, sector));
        ASSERT_EQ(
            std::string(reinterpret_cast<char*>(cooked), 2048), cut.substr(sector * 2048, 2048));
        uint8_t raw[2352];
        ASSERT_TRUE(image.FetchSector(raw, true, sector));
        ASSERT_EQ(std::string(reinterpret_cast<char*>(raw), 2352), bin.substr(sector * 2352, 2352));
    }
    const uint32_t audio = uint32_t(image.Tracks()[1].start);
    uint8_t raw[2352];
    ASSERT_TRUE(image.FetchSector(raw, true, audio + 1));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 2352),
        ReadWholeFile(images->Tone()).substr(2352, 2352));
    EXPECT_FALSE(image.FetchSector(raw, true, uint32_t(image.Tracks().back().start)))
        << "the lead-out holds no sector";
}

// The sector layouts an ISO file may have, each found by where the primary
// volume descriptor lies; cooked reads give the ISO's own bytes.
TEST_F(CdImage, IsoFilesOfEachSectorLayout)
{
    const std::string iso = ReadWholeFile(images->Iso());
    std::string mode2_2336, mode2_2352;
    const std::string raw1 = CD_RawMode1(iso);
    // Both Mode 2 forms are made from the same ISO sector: 8 + 2048 + 280 = 2336 bytes, and 2352
    // with the 16 bytes of sync and header from the Mode 1 sector in front.
    for (size_t sector = 0; sector * 2048 < iso.size(); ++sector) {
        // Mode 2 form 1: an 8-byte subheader, the data, 280 bytes of EDC/ECC.
        const std::string data
            = std::string(8, '\x08') + iso.substr(sector * 2048, 2048) + std::string(280, '\0');
        mode2_2336 += data;
        std::string raw = raw1.substr(sector * 2352, 16) + data;
        raw[15] = 2;
        mode2_2352 += raw;
    }
    struct Layout {
        const char* name;
        std::string bytes;
        int sector_size;
        bool mode2;
    };
    const Layout layouts[] = {
        {"plain.iso", iso, 2048, false},
        {"mode1.iso", raw1, 2352, false},
        {"mode2.iso", mode2_2336, 2336, true},
        {"mode2raw.iso", mode2_2352, 2352, true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = images->Folder().Write(layout.name, layout.bytes);
        CDROM_Interface_Image image(0);
        // The refused cue load is made on the object that then loads the ISO, so it also has to
        // leave the object fit for the next load.
        ASSERT_FALSE(image.LoadCueSheet(path.c_str())) << "an ISO is no cue sheet";
        ASSERT_TRUE(image.LoadIsoFile(path.c_str()));
        ASSERT_EQ(image.Tracks().size(), 2u);
        const auto& track = image.Tracks()[0];
        EXPECT_EQ(track.sector_size, layout.sector_size);
        EXPECT_EQ(track.mode2, layout.mode2);
        EXPECT_EQ(track.length, int64_t(images->iso_sectors));
        EXPECT_EQ(image.Tracks()[1].start, int64_t(images->iso_sectors)) << "the lead-out";
        int first = 0, last = 0;
        CdMsf lead_out;
        ASSERT_TRUE(image.ReadTrackRange(first, last, lead_out));
        EXPECT_EQ(last, 1);
        EXPECT_EQ(CDROM_MsfToFrames(lead_out), images->iso_sectors + 150);
        for (uint32_t sector : {0u, 16u, images->iso_sectors - 1}) {
            uint8_t cooked[2048];
            ASSERT_TRUE(image.FetchSector(cooked, false, sector));
            EXPECT_EQ(
                std::string(reinterpret_cast<char*>(cooked), 2048), iso.substr(sector * 2048, 2048))
                << sector;
        }
        uint8_t raw[2352];
        // Raw reads need all 2352 bytes of a sector in the file. The 2048 and 2336 layouts lack
        // the sync and header, so there the call has to return false.
        EXPECT_EQ(image.FetchSector(raw, true, 16), layout.sector_size == 2352);
    }
    CDROM_Interface_Image image(0);
    // 40000 bytes reach past sector 16 in the widest layout (17 * 2352 = 39984), so the load fails
    // on what the sector holds and not on a file that is too short.
    const std::string text = images->Folder().Write("text.iso", std::string(40000, 'x'));
    EXPECT_FALSE(image.LoadIsoFile(text.c_str())) << "no descriptor in any layout";
    EXPECT_FALSE(image.LoadIsoFile(images->Path("missing.iso").c_str()));
}

// A cue whose only bin is a sparse file of 45150 + 10 sectors.
TEST_F(CdImage, IndexZeroGapBelongsToNoTrack)
{
    CD_Shell(
        "truncate -s " + std::to_string(45160 * 2352) + " '" + images->Path("big one.bin") + "'");
    const std::string cue = images->Folder().Write("gap.cue",
        "FILE \"big one.bin\" BINARY\n"
        "  TRACK 01 MODE1/2352\n"
        "    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n"
        "    INDEX 00 10:00:00\n"
        "    INDEX 01 10:02:00\n");
    CDROM_Interface_Image image(0);
    ASSERT_TRUE(image.LoadCueSheet(cue.c_str()));
    const auto& tracks = image.Tracks();
    // INDEX 00 at 10:00:00 is sector 600 * 75 = 45000 and ends track 1; INDEX 01 at 10:02:00 is
    // 45150 and starts track 2. The 150 sectors between are in neither length but do count in
    // skip, as the file holds them. The last 10 sectors give track 2's length.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].length, 45000);
    EXPECT_EQ(tracks[1].start, 45150);
    EXPECT_EQ(tracks[1].skip, int64_t(45150) * 2352);
    EXPECT_EQ(tracks[1].length, 10);
    EXPECT_EQ(tracks[2].start, 45160);
}

TEST_F(CdImage, CueSheetsThatFailTheLoad)
{
    // A valid bin outside the cue's folder, which the cue must never reach.
    const std::string outside = images->Path("outside.bin");
    CD_Shell(
        "cp '" + images->Bin() + "' '" + outside + "' && mkdir -p '" + images->Path("inner") + "'");
    images->Folder().Write("inner/ok.bin", std::string(2352 * 20, '\0'));
    symlink(outside.c_str(), images->Path("inner/link.bin").c_str());
    // A track that loads by itself, as the good sheet at the end shows; a case that joins it to a
    // bad FILE line therefore tests that line alone.
    const std::string track = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"FILE ok.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n", "the first track is 2"},
        {"FILE ok.bin BINARY\n" + track + "  TRACK 03 AUDIO\n    INDEX 01 00:00:10\n", "3 after 1"},
        {"FILE ok.bin WAVE\n" + track, "a WAVE file"},
        {"FILE \"" + outside + "\" BINARY\n" + track, "an absolute name"},
        {"FILE ../outside.bin BINARY\n" + track, "a name in the parent folder"},
        {"FILE link.bin BINARY\n" + track, "a link in the folder that leads outside"},
        {"FILE x/../../outside.bin BINARY\n" + track, "'..' further in"},
        {"FILE ..\\outside.bin BINARY\n" + track, "'..' with a DOS separator"},
        {"FILE C:\\outside.bin BINARY\n" + track, "a drive letter"},
        {"FILE missing.bin BINARY\n" + track, "a bin that is not there"},
        {"FILE ok.bin BINARY\n  TRACK 01 MODE3/2352\n    INDEX 01 00:00:00\n", "a track type"},
        {"FILE ok.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00\n", "two numbers"},
        {"FILE ok.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 aa:00:00\n", "no number"},
        {"FILE ok.bin BINARY\n" + track + "ARRANGER someone\n", "an unknown command"},
        {"  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", "a track without a file"},
        {"FILE ok.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:10\n    INDEX 01 00:00:05\n",
            "INDEX 01 before INDEX 00"},
        {"REM " + std::string(600, 'x') + "\n" + "FILE ok.bin BINARY\n" + track,
            "a line over 511 characters"},
        {"", "no track at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string cue = images->Folder().Write("inner/bad.cue", c.text);
        CDROM_Interface_Image image(0);
        EXPECT_FALSE(image.LoadCueSheet(cue.c_str()));
    }
    const std::string good
        = images->Folder().Write("inner/good.cue", "FILE \"OK.BIN\" BINARY\n" + track);
    CDROM_Interface_Image image(0);
    EXPECT_TRUE(image.LoadCueSheet(good.c_str())) << "matched without regard to case";
    EXPECT_EQ(image.Tracks()[1].start, 20);
}

// Another process swaps the bin a cue sheet names with a link to a file
// outside, as fast as the host allows: every load that succeeds reads the bin
// inside, never the outside file's bytes.
TEST_F(CdImage, ACueSheetFileSwappedMeanwhileNeverLeadsOutside)
{
    constexpr size_t SECTORS = 20;
    // The two files have the same size and differ in their bytes only, so the size cannot give the
    // swap away and the first byte tells which file was read.
    const std::string secret
        = images->Folder().Write("secret.bin", std::string(2352 * SECTORS, 'S'));
    CD_Shell("mkdir -p '" + images->Path("race") + "'");
    const std::string bin
        = images->Folder().Write("race/track.bin", std::string(2352 * SECTORS, 'i'));
    const std::string link = images->Path("race/track.alt");
    symlink(secret.c_str(), link.c_str());
    const std::string cue = images->Folder().Write(
        "race/race.cue", "FILE track.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");

    std::atomic<bool> stop {false};
    std::atomic<uint64_t> swaps {0};
    std::thread swapper([&] {
        while (!stop) {
            // RENAME_EXCHANGE swaps the two names in one step, so track.bin exists at every
            // moment, now as the plain file and now as the link. A remove followed by a rename
            // would leave gaps in which loads fail for a missing file instead.
            renameat2(AT_FDCWD, bin.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            ++swaps;
        }
    });
    int loaded = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        CDROM_Interface_Image image(0);
        if (!image.LoadCueSheet(cue.c_str()))
            continue;
        ++loaded;
        uint8_t first = 0;
        // The byte is taken through the track's file object and not through the name, which may
        // have been swapped again since.
        ASSERT_TRUE(image.Tracks()[0].file->ReadAt(&first, 0, 1));
        EXPECT_EQ(first, 'i') << "the outside file was read";
    }
    stop = true;
    swapper.join();
    // Without these two checks the test could pass with nothing proved: the swapper may hardly
    // have run, or every load may have been refused.
    EXPECT_GT(swaps.load(), 100u);
    EXPECT_GT(loaded, 0);
}

// Plays through the real mixer at 44100 Hz and compares at the end. Play() appends what the ring
// got to m_heard and what was due to m_wanted, so both should stay equally long;
// ExpectHeardAsWanted() then checks the whole run, and a frame lost in one step shifts everything
// after it.
class CdAudio : public CdImage {
protected:
    void SetUp() override
    {
        m_mixer = MixerSection(true, 44100, 1024, 0);
        MIXER_Startup(m_mixer.get());
    }
    void TearDown() override { m_mixer.reset(); }
    // Pulls `frames` from the channel into the mixer's ring and records
    // them, with what they should be.
    void Play(uint64_t frames, const std::vector<RingValue>& wanted)
    {
        AudioChannel& channel = *MIXER_LookupChannel("CDAUDIO");
        // frames_done is a running total and PullFrames takes the total to reach, not a count, so
        // the old total is kept both for the target and as the place in the ring where these
        // frames begin.
        const uint64_t from = channel.frames_done;
        channel.PullFrames(from + frames);
        const std::vector<RingValue> got = RingValues(from, frames);
        // Silence starts by dropping the sample the channel still held, so
        // the frame before it is not heard.
        if (!wanted.empty() && wanted == Silence(wanted.size()) && !m_wanted.empty())
            m_unheard.push_back(m_wanted.size() - 1);
        m_heard.insert(m_heard.end(), got.begin(), got.end());
        m_wanted.insert(m_wanted.end(), wanted.begin(), wanted.end());
    }
    // The channel's feed reaches the ring one frame late (it interpolates
    // from the previous sample): the stream heard is the one wanted behind
    // one frame of silence.
    void ExpectHeardAsWanted()
    {
        ASSERT_EQ(m_heard.size(), m_wanted.size());
        EXPECT_EQ(m_heard[0], RingValue({0, 0}));
        // Heard frame i belongs to wanted frame i - 1, so the last wanted frame is never compared.
        // The loop stops at the first difference, since one shift would otherwise report nearly
        // every later frame.
        for (size_t i = 1; i < m_heard.size(); ++i) {
            if (std::find(m_unheard.begin(), m_unheard.end(), i - 1) != m_unheard.end())
                continue;
            if (m_heard[i] != m_wanted[i - 1]) {
                ADD_FAILURE() << "frame " << i - 1 << ": heard " << m_heard[i].left << ","
                              << m_heard[i].right << " wanted " << m_wanted[i - 1].left << ","
                              << m_wanted[i - 1].right;
                return;
            }
        }
    }
    // A frame is four bytes, a signed 16-bit sample for left and one for right, and first counts
    // frames from the start of the tone: sector 10 of the track begins at frame 10 * 588 = 5880.
    static std::vector<RingValue> ToneFrames(uint64_t first, uint64_t count)
    {
        const std::string tone = ReadWholeFile(images->Tone());
        std::vector<RingValue> values;
        for (uint64_t i = first; i < first + count; ++i) {
            int16_t sample[2];
            std::memcpy(sample, tone.data() + i * 4, 4);
            values.push_back({sample[0], sample[1]});
        }
        return values;
    }
    static std::vector<RingValue> Silence(uint64_t count)
    {
        return std::vector<RingValue>(count, RingValue {0, 0});
    }

    std::unique_ptr<Section_prop> m_mixer;
    std::vector<RingValue> m_heard;
    std::vector<RingValue> m_wanted;
    // Indexes into m_wanted of frames left out of the comparison. After 500 idle frames and 4000
    // of tone, a pause records 4499, the last tone frame. Play() records one only when its whole
    // block is silent, so a range that ends inside a block must still sound to its last frame.
    std::vector<size_t> m_unheard;
};

TEST_F(CdAudio, PlaysTheTrackIntoTheMixerChannel)
{
    auto image = std::make_unique<CDROM_Interface_Image>(0);
    ASSERT_TRUE(image->LoadCueSheet(images->Cue().c_str()));
    AudioChannel* channel = MIXER_LookupChannel("CDAUDIO");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->rate_step, MIXER_FRACTION_ONE) << "44100 Hz, as the mixer";
    EXPECT_TRUE(channel->enabled);
    const uint32_t track2 = uint32_t(image->Tracks()[1].start);

    Play(500, Silence(500)); // idle
    ASSERT_TRUE(image->StartAudio(track2 + 10, 20));
    // 4000 frames: more than one fill of the player's buffer holds.
    Play(4000, ToneFrames(10 * 588, 4000));
    // SetAudioPause(false) pauses and true resumes: silence follows here, and the tone goes on
    // later at exactly the frame it had reached.
    ASSERT_TRUE(image->SetAudioPause(false));
    Play(300, Silence(300));
    ASSERT_TRUE(image->SetAudioPause(true));
    Play(3000, ToneFrames(10 * 588 + 4000, 3000));
    uint8_t attribute = 0, track = 0, index = 0;
    CdMsf relative, absolute;
    ASSERT_TRUE(image->ReadSubchannel(attribute, track, index, relative, absolute));
    EXPECT_EQ(track, 2);
    EXPECT_EQ(CDROM_MsfToFrames(absolute), track2 + 10 + 12 + 150) << "the next sector to fetch";
    EXPECT_EQ(CDROM_MsfToFrames(relative), 10u + 12 + 150);
    // 20 sectors are 11760 frames: the rest of the range, then silence.
    std::vector<RingValue> end = ToneFrames(10 * 588 + 7000, 4760);
    end.resize(6000, RingValue {0, 0});
    Play(6000, end);
    bool playing = true, paused = true;
    ASSERT_TRUE(image->QueryAudioState(playing, paused));
    EXPECT_FALSE(playing) << "the end of the range";

    ASSERT_TRUE(image->StartAudio(track2, 100));
    ASSERT_TRUE(image->HaltAudio());
    Play(600, Silence(600));
    // Sector 5 lies in the data track: the call still returns true, and just the state tells that
    // nothing plays.
    ASSERT_TRUE(image->StartAudio(5, 100));
    ASSERT_TRUE(image->QueryAudioState(playing, paused));
    EXPECT_FALSE(playing) << "a data track leaves the player idle";
    Play(600, Silence(600));

    // Output 0 from the right input at half volume, output 1 from the right.
    CdAudioControl control;
    control.input[0] = 1;
    control.volume[0] = 128;
    image->SetChannelMapping(control);
    ASSERT_TRUE(image->StartAudio(track2, 2));
    std::vector<RingValue> mapped = ToneFrames(0, 1000);
    // The product is cut toward zero on conversion: a right sample of 1000 gives 1000 * 128 / 255
    // = 501.96 and so 501.
    for (RingValue& frame : mapped)
        frame.left = int32_t(float(frame.right) * 128.0f / 255.0f);
    Play(1000, mapped);
    ExpectHeardAsWanted();
    image->SetChannelMapping(CdAudioControl {});
    image.reset();
    EXPECT_FALSE(channel->enabled) << "the last image went";
}

} // namespace
