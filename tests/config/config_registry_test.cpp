/*
 * Runs a small ConfigRegistry through its life: sections are added, filled from configuration
 * files or environment entries, written back out, started and destroyed. The fixture builds the
 * same three sections for each test, and the tests read the results through the section pointers
 * it keeps. Files are real ones in a temporary folder, and log text is captured from standard
 * output. The order in which sections are added counts, as it decides the layout of the written
 * file, the index of a section and the order of start and shutdown.
 */
#include "config/config_registry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/arguments.h"
#include "config/fatal_error.h"
#include "config/messages.h"
#include "config/section.h"
#include "support/temp_folder.h"

namespace {
// Filled by the static callbacks below, which have no fixture object to write to. It outlives a
// single test, so a test that compares it clears it first.
std::vector<std::string> calls;

// A property that ends the run on one particular text, as a module's own
// parser may do for a state it does not support.
class FragileProperty final : public Prop_string {
public:
    FragileProperty()
        : Prop_string("fragile", CHANGE_ALWAYS, "calm")
    {
    }
    bool ParseValue(const std::string& text) override
    {
        // The reading test feeds this text from a file and expects the value to stay "calm" and
        // the following lines to be read, so the error costs one line only.
        if (text == "boom")
            UTIL_FatalError("cannot take %s", text.c_str());
        return Prop_string::ParseValue(text);
    }
};

// A small registry: a "demo" section (the file writer's worked example), a
// "cpu" section and an "autoexec" line section.
class RegistryFixture : public testing::Test {
protected:
    RegistryFixture()
    {
        // The global pointer has to be set before the sections are built and is cleared in the
        // destructor, as it would otherwise point at a registry that is gone.
        config_registry = &registry;
        MESSAGES_Define("CONFIG_SUGGESTED_VALUES", "Possible values");
        MESSAGES_Define("CONFIGFILE_INTRO", "# Intro for %s\n");
        MESSAGES_Define("AUTOEXEC_CONFIGFILE_HELP",
            "Lines in this section will be run at "
            "startup.\nYou can put your MOUNT lines here.\n");
        demo = registry.AddPropertySection("demo", InitDemo);
        Prop_int* rate = demo->DefineInt("rate", CHANGE_ALWAYS, 8000);
        rate->SetAllowedValues({"8000", "11025"});
        rate->SetHelpText("Sample rate.");
        demo->DefineBool("enabled", CHANGE_ALWAYS, true)->SetHelpText("Turn it on.\nOr off.");

        // Added in capitals but written to the file as [cpu]. Its properties get no help text,
        // which shows in the expected layout.
        cpu = registry.AddPropertySection("CPU", InitCpu, true);
        cpu->DefineString("cycles", CHANGE_ALWAYS, "auto");
        cpu->DefinePath("capture", CHANGE_ALWAYS, "capture");
        cpu->AddProperty(std::make_unique<FragileProperty>());
        autoexec = registry.AddLineSection("autoexec", InitAutoexec);
    }
    ~RegistryFixture() override { config_registry = nullptr; }

    static void InitDemo(Section* s)
    {
        calls.push_back("init demo");
        s->RegisterShutdown(DownDemo);
    }
    // Two shutdown functions on one section, so that their order within the section can be seen as
    // well.
    static void InitCpu(Section* s)
    {
        calls.push_back("init cpu");
        s->RegisterShutdown(DownCpuFirst);
        s->RegisterShutdown(DownCpuSecond);
    }
    // Registers no shutdown function, so this section leaves no "down" entry.
    static void InitAutoexec(Section*) { calls.push_back("init autoexec"); }
    static void DownDemo(Section*) { calls.push_back("down demo"); }
    static void DownCpuFirst(Section*) { calls.push_back("down cpu 1"); }
    static void DownCpuSecond(Section*) { calls.push_back("down cpu 2"); }

    // Reads the text as a configuration file and returns the log.
    std::string Read(const std::string& contents, const std::string& name = "my.conf")
    {
        const std::string path = folder.Write(name, contents);
        // The capture starts before the read, because the log line is printed during it. Only one
        // capture can be active at a time, so a test must end its own before calling this.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(registry.ReadConfigFile(path));
        return testing::internal::GetCapturedStdout();
    }

    // The order of these members matters: the registry is given the address of args, so args must
    // be built before it and destroyed after it.
    ArgumentList args = ArgumentList::FromCommandTail("quarvo", "-c \"dir /w\"");
    ConfigRegistry registry {&args};
    TempFolder folder;
    // Sections held by the registry; the test that calls Destroy does not use these pointers
    // afterwards.
    Section_prop* demo;
    Section_prop* cpu;
    Section_line* autoexec;
};
} // namespace

TEST_F(RegistryFixture, WritesTheDocumentedLayout)
{
    autoexec->HandleLine("mount c /games");
    const std::string path = folder.File("out.conf");
    ASSERT_TRUE(registry.WriteConfigFile(path));
    // Names are padded on the left to the longest in their section: "rate" gets three extra spaces
    // to match the 7 characters of "enabled". Further help lines start below the first one's text,
    // at column 11 counted from 0. A property without help shows the text for a missing message
    // and an empty continuation line.
    EXPECT_EQ(ReadWholeFile(path),
        "# Intro for SVN\n"
        "\n"
        "[demo]\n"
        "#    rate: Sample rate.\n"
        "#          Possible values: 8000, 11025.\n"
        "# enabled: Turn it on.\n"
        "#          Or off.\n"
        "\n"
        "rate=8000\n"
        "enabled=true\n"
        "\n"
        "[cpu]\n"
        "#  cycles: Message not Found!\n"
        "#          \n"
        "# capture: Message not Found!\n"
        "#          \n"
        "# fragile: Message not Found!\n"
        "#          \n"
        "\n"
        "cycles=auto\n"
        "capture=capture\n"
        "fragile=calm\n"
        "\n"
        "[autoexec]\n"
        "# Lines in this section will be run at startup.\n"
        "# You can put your MOUNT lines here.\n"
        "\n"
        "mount c /games\n"
        "\n");
    // The folder is not created on the way; the write just reports failure.
    EXPECT_FALSE(registry.WriteConfigFile(folder.File("missing/out.conf")));
}

TEST_F(RegistryFixture, ReadsSectionsAndSkipsWhatDoesNotBelong)
{
    // An unknown section name leaves [cpu] current, and "[demo" without its bracket is no header.
    // The lines after both therefore still go to cpu, where "rate" is unknown and "boom" fails. In
    // the line section, outer spaces are trimmed and comments and empty lines dropped.
    const std::string log = Read("cycles=before any header\n"
                                 "[CPU] trailing words\n"
                                 "cycles = max\n"
                                 "  # note\n"
                                 "% percent comment\n"
                                 "[nosuchsection]\n"
                                 "capture=still cpu\n"
                                 "[demo\n"
                                 "fragile=boom\n"
                                 "rate=11025\n"
                                 "[AutoExec]\n"
                                 "   mount c /games   \n"
                                 "# dropped\n"
                                 "\n"
                                 "c:\n"
                                 "[demo]\n"
                                 "enabled=false"); // no final line feed
    // The whole log is this one line, so the skipped lines are passed over without a message on
    // standard output.
    EXPECT_EQ(
        log, "CONFIG:Loading primary settings from config file " + folder.File("my.conf") + "\n");
    EXPECT_EQ(cpu->ReadString("cycles"), "max");
    EXPECT_EQ(cpu->ReadString("capture"), "still cpu");
    EXPECT_EQ(cpu->ReadString("fragile"), "calm"); // the failing line was dropped
    EXPECT_EQ(demo->ReadInt("rate"), 8000);        // "rate" is no property of cpu
    EXPECT_EQ(autoexec->Text(), "mount c /games\nc:\n");
    EXPECT_FALSE(demo->ReadBool("enabled"));
    EXPECT_EQ(registry.ConfigFiles(), std::vector<std::string>({folder.File("my.conf")}));
}

TEST_F(RegistryFixture, CrlfFileReadsTheSame)
{
    // A carriage return left in place would end up in the values and in the autoexec text.
    Read("[cpu]\r\ncycles=fixed 3000\r\n[autoexec]\r\nc:\r\n");
    EXPECT_EQ(cpu->ReadString("cycles"), "fixed 3000");
    EXPECT_EQ(autoexec->Text(), "c:\n");
}

TEST_F(RegistryFixture, PathsResolveAgainstTheFilesFolder)
{
    Read("[cpu]\ncapture=caps\n", "sub.conf");
    // Asked for after the read has ended, so the file's folder must have been applied while the
    // value was parsed.
    EXPECT_EQ(cpu->ReadPath("capture")->ResolvedPath(), folder.Path() + "/caps");
    EXPECT_EQ(config_file_dir, ""); // only while reading
}

TEST_F(RegistryFixture, SecondFileIsAdditionalAndMissingFileIsSilent)
{
    Read("[cpu]\ncycles=max\n", "first.conf");
    testing::internal::CaptureStdout();
    // The missing file is not counted: the next one is the second in the list, and its value
    // replaces the first one's.
    EXPECT_FALSE(registry.ReadConfigFile(folder.File("missing.conf")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string log = Read("[cpu]\ncycles=auto\n", "second.conf");
    EXPECT_EQ(log,
        "CONFIG:Loading additional settings from config file " + folder.File("second.conf") + "\n");
    EXPECT_EQ(registry.ConfigFiles().size(), 2u);
    EXPECT_EQ(cpu->ReadString("cycles"), "auto");
}

TEST_F(RegistryFixture, EnvironmentOverrides)
{
    // The name and equals sign take 18 characters. An entry is cut to 1023 in all, so 1005 of the
    // 2000 characters remain.
    const std::string long_entry = "QUARVO_CPU_CYCLES=" + std::string(2000, 'x');
    // After the prefix, the section runs to the next underscore and the property to the equals
    // sign; underscores in the value are kept. Entries without a property or with an unknown
    // section are ignored, and a line section takes the remainder as a line.
    const char* env[] = {
        "PATH=/usr/bin",
        "QUARVO_CPU_CYCLES=max",
        "quarvo_demo_enabled=false",
        "QUARVO_NOSECTION_X=1",
        "QUARVO_=1",
        "QUARVO_CPU=1",
        "QUARVO_AUTOEXEC_X=mount c /",
        "QUARVO_CPU_CAPTURE=a_b_c",
        nullptr,
    };
    registry.ApplyEnvironment(env);
    EXPECT_EQ(cpu->ReadString("cycles"), "max");
    EXPECT_FALSE(demo->ReadBool("enabled"));
    EXPECT_EQ(cpu->ReadString("capture"), "a_b_c");
    EXPECT_EQ(autoexec->Text(), "X=mount c /\n");

    const char* long_env[] = {long_entry.c_str(), nullptr};
    registry.ApplyEnvironment(long_env);
    EXPECT_EQ(cpu->ReadString("cycles"), std::string(1023 - 18, 'x'));
}

TEST_F(RegistryFixture, LookupsIgnoreCase)
{
    EXPECT_EQ(registry.FindSection("cpu"), cpu);
    EXPECT_EQ(registry.FindSection("AUTOEXEC"), autoexec);
    EXPECT_EQ(registry.FindSection("none"), nullptr);
    EXPECT_EQ(registry.FindSectionOfProperty("ENABLED"), demo);
    // No section has a property of this name; the line section does not claim it.
    EXPECT_EQ(registry.FindSectionOfProperty("mount"), nullptr);
    EXPECT_EQ(registry.SectionAt(2), autoexec);
    EXPECT_EQ(registry.SectionAt(3), nullptr);
    // The program name comes first, and the argument with a space is quoted again so that it stays
    // one word.
    EXPECT_EQ(
        registry.RestartArguments(), std::vector<std::string>({"quarvo", "-c", "\"dir /w\""}));
}

TEST_F(RegistryFixture, InitInOrderDestroyInReverse)
{
    // Static, so that the lambda below can set it without a capture.
    static ConfigRegistry* started_with = nullptr;
    calls.clear();
    registry.InitAll();
    registry.SetStartFunction([](ConfigRegistry* r) {
        started_with = r;
        calls.push_back(r->IsStarted() ? "start (started)" : "start");
    });
    registry.RunStartFunction();
    EXPECT_EQ(started_with, &registry);
    registry.Destroy();
    // The registry already counts as started when the start function runs. Shutdown reverses both
    // orders: cpu goes before demo, and within cpu the function registered last runs first.
    EXPECT_EQ(calls,
        std::vector<std::string>({"init demo", "init cpu", "init autoexec", "start (started)",
            "down cpu 2", "down cpu 1", "down demo"}));
    EXPECT_EQ(registry.SectionCount(), 0u);
    registry.Destroy(); // a second time does nothing
}
