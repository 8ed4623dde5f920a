// MIXER.COM as a user runs it at the DOS prompt: the table it prints, the
// volume texts it takes, /NOSHOW and /LISTMIDI. The machine has the PC
// speaker as its only sound device, so that the table holds MASTER and SPKR.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/programs/program.h"
#include "sound/midi.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "support/dos_machine.h"
#include "support/folder_run.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;

namespace {

const std::vector<std::string> SPEAKER_ONLY = {"sblaster.sbtype=none", "sblaster.oplmode=none",
    "gus.gus=false", "speaker.tandy=off", "speaker.disney=false", "midi.mididevice=none"};

const std::string HEADER = "Channel  Main    Main(dB)\r\n";

std::string Table(const std::string& master, const std::string& speaker)
{
    return HEADER + master + " \r\n" + speaker + " \r\n";
}

// The file a row's output goes to: R0, T0, R1...
std::string RowFile(char kind, size_t row)
{
    std::string name(1, kind);
    name += std::to_string(row);
    return name;
}

} // namespace

TEST(MixerProgram, PrintsTheTableOfTheRealProgram)
{
    FolderRun run;
    run.Host("printf '[sblaster]\\nsbtype=none\\noplmode=none\\n[gus]\\ngus=false\\n"
             "[speaker]\\ntandy=off\\ndisney=false\\n[midi]\\nmididevice=none\\n' > quarvo.conf");
    run.Run({"MIXER SPKR 50", "MIXER > D:\\OUT.TXT"});
    EXPECT_EQ(run.Output("OUT.TXT"), ShellGolden("mixer.txt"));
}

TEST(MixerProgram, VolumeTexts)
{
    struct Case {
        const char* arguments;
        bool shows; // the command prints the table itself
        const char* master;
        const char* speaker;
        const char* why;
    };
    // Percentages and decibels as the program prints them: "%3.0f:%-3.0f" and
    // "%+3.2f:%-+3.2f" of 20 x log10 of each side.
    const Case cases[] = {
        {"MASTER 80:60 /NOSHOW", false, "MASTER    80:60   -1.94:-4.44",
            "SPKR     100:100  +0.00:+0.00", "left:right, and /NOSHOW prints nothing"},
        {"SPKR D-6", true, "MASTER    80:60   -1.94:-4.44", "SPKR      50:50   -6.00:-6.00",
            "decibels: 10^(-6/20) on both sides"},
        {"SPKR -50", true, "MASTER    80:60   -1.94:-4.44", "SPKR     100:100  +0.00:+0.00",
            "a negative percentage means 100"},
        {"spkr 40:70", true, "MASTER    80:60   -1.94:-4.44", "SPKR      40:70   -7.96:-3.10",
            "the channel name in any case"},
        {"SPKR :30", true, "MASTER    80:60   -1.94:-4.44", "SPKR      40:30   -7.96:-10.46",
            "only the right side after a leading colon"},
        {"SPKR x", true, "MASTER    80:60   -1.94:-4.44", "SPKR      40:40   -7.96:-7.96",
            "no number: the left side stays and the right one follows it"},
        {"SPKR D300", true, "MASTER    80:60   -1.94:-4.44", "SPKR     1000:1000  +20.00:+20.00",
            "held to 1000 % (+20 dB)"},
        {"/LISTMIDI SPKR 10", false, "MASTER    80:60   -1.94:-4.44",
            "SPKR     1000:1000  +20.00:+20.00",
            "/LISTMIDI lists the back end's devices (none: nothing) and sets nothing"},
        {"SPKR 0 MASTER 100", true, "MASTER   100:100  +0.00:+0.00", "SPKR       0:0    -inf:-inf",
            "a muted channel"},
        {"SPKR 5000:10", true, "MASTER   100:100  +0.00:+0.00", "SPKR     1000:10   +20.00:-20.00",
            "each side held on its own"},
    };
    // One batch file runs them all; each row's output goes to Rn, the plain
    // MIXER after it to Tn.
    TempFolder t;
    std::vector<std::string> lines;
    for (size_t i = 0; i < std::size(cases); ++i) {
        lines.push_back("MIXER " + std::string(cases[i].arguments) + " > " + RowFile('R', i));
        lines.push_back("MIXER > " + RowFile('T', i));
    }
    t.Write("ROWS.BAT", DosLines(lines));
    DosMachine machine(
        SPEAKER_ONLY, {"-c", "mount c " + t.Path(), "-c", "c:", "-c", "CALL ROWS", "-exit"});
    machine.RunShell();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.arguments) + ": " + c.why);
        const std::string table = Table(c.master, c.speaker);
        EXPECT_EQ(ReadWholeFile(t.File(RowFile('R', i))), c.shows ? table : "");
        EXPECT_EQ(ReadWholeFile(t.File(RowFile('T', i))), table);
    }
}

TEST(MixerProgram, EffectiveVolumesFollowTheHeldValues)
{
    // D300 is 10^15: unheld, 8192 x 10^15 x 10^15 would not fit the mixer's
    // integer volume at all.
    TempFolder t;
    DosMachine machine(SPEAKER_ONLY,
        {"-c", "MIXER MASTER D300 /NOSHOW", "-c", "MIXER SPKR 200:5000 /NOSHOW", "-exit"});
    machine.RunShell();
    EXPECT_FLOAT_EQ(mixer_state.master_volume[0], 10.0f);
    EXPECT_FLOAT_EQ(mixer_state.master_volume[1], 10.0f);
    AudioChannel* speaker = MIXER_LookupChannel("SPKR");
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->effective_left, 2 * 10 * MIXER_UNITY_VOLUME);
    EXPECT_EQ(speaker->effective_right, 10 * 10 * MIXER_UNITY_VOLUME);
}

namespace {

// A back end with two host devices, linked at the head of the list so that
// "default" opens it.
class ListingBackEnd final : public MidiHandler {
public:
    ListingBackEnd() { MIDI_AddHandler(this); }
    ~ListingBackEnd() override { MIDI_RemoveHandler(this); }
    const char* Name() override { return "listing"; }
    void ListDevices(Program* program) override
    {
        program->Print("%2d\t \"%s\"\n", 0, "Synth A");
        program->Print("%2d\t \"%s\"\n", 1, "Synth B");
    }
};

} // namespace

TEST(MixerProgram, ListsTheOpenBackEndsDevicesOnly)
{
    ListingBackEnd back_end;
    TempFolder t;
    std::vector<std::string> settings = SPEAKER_ONLY;
    settings.back() = "midi.mididevice=default";
    DosMachine machine(settings,
        {"-c", "mount c " + t.Path(), "-c", "MIXER SPKR 10 /listmidi MASTER 20 > C:\\L", "-c",
            "MIXER > C:\\T", "-exit"});
    machine.RunShell();
    EXPECT_EQ(ReadWholeFile(t.File("L")), " 0\t \"Synth A\"\r\n 1\t \"Synth B\"\r\n");
    EXPECT_EQ(ReadWholeFile(t.File("T")),
        Table("MASTER   100:100  +0.00:+0.00", "SPKR     100:100  +0.00:+0.00"));
}

TEST(MixerProgram, HoldsTheFmChannelAt1000Percent)
{
    // The Sound Blaster's default set-up brings the OPL chip and its "FM"
    // channel.
    TempFolder t;
    DosMachine machine({"midi.mididevice=none"},
        {"-c", "mount c " + t.Path(), "-c", "MIXER FM D300 > C:\\OUT", "-exit"});
    machine.RunShell();
    const std::string table = ReadWholeFile(t.File("OUT"));
    EXPECT_NE(table.find("\r\nFM       1000:1000  +20.00:+20.00 \r\n"), std::string::npos) << table;
    AudioChannel* fm = MIXER_LookupChannel("FM");
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(fm->effective_left, int32_t(10 * 2 * MIXER_UNITY_VOLUME)) << "volume 10, gain 2";
}
