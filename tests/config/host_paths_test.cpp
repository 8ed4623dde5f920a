/*
 * Checks the host side of path handling against a real file system: expanding the home folder,
 * finding and creating the configuration folder, listing folders and resolving links. Tests that
 * touch files work in a TempFolder of their own. Those that depend on HOME or XDG_CONFIG_HOME
 * change the variables through ScopedEnv, which restores them at the end of its scope. Listings
 * are read by opening a directory, asking for the first entry and then for the next until false
 * comes back.
 */
#include "config/host_paths.h"

#include <cstdlib>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {
// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value removes the variable for the scope. setenv copies the text, so a pointer into a
    // temporary string is enough.
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        // The old value is copied before the variable changes, because setenv and unsetenv may
        // invalidate the pointer getenv returned.
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Objects for the same variable may nest, since they are destroyed in reverse order: in
    // ExpandHome, HOME goes from unset back to /home/player and then to its value before the test.
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    // Tells a variable that was unset from one that was set to an empty text; m_old is empty for
    // both.
    bool m_had = false;
};

// Reads a whole listing in the order given and marks folders with a slash, the form ls -p prints.
// The directory is left at its end.
std::vector<std::string> Listed(HostDirectory* dir)
{
    std::vector<std::string> names;
    std::string name;
    bool is_folder = false;
    for (bool more = HOST_ReadFirstEntry(dir, name, is_folder); more;
         more = HOST_ReadNextEntry(dir, name, is_folder))
        names.push_back(name + (is_folder ? "/" : ""));
    return names;
}
} // namespace

TEST(HostPaths, ExpandHome)
{
    ScopedEnv home("HOME", "/home/player");
    struct Case {
        const char* path;
        const char* expanded;
    };
    // Only a tilde that is the whole path or stands right before a slash is replaced, so "~games"
    // stays as it is.
    const Case cases[] = {
        {"~", "/home/player"},
        {"~/games", "/home/player/games"},
        {"~games", "~games"},
        {"/abs/~", "/abs/~"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        HOST_ExpandHome(path);
        EXPECT_EQ(path, c.expanded);
    }
    // Hides the outer value: with no HOME there is nothing to put in, and the path must come back
    // unchanged.
    ScopedEnv no_home("HOME", nullptr);
    std::string path = "~/games";
    HOST_ExpandHome(path);
    EXPECT_EQ(path, "~/games");
}

TEST(HostPaths, AbsolutePaths)
{
    EXPECT_TRUE(HOST_IsAbsolutePath("/x"));
    EXPECT_TRUE(HOST_IsAbsolutePath("/"));
    EXPECT_FALSE(HOST_IsAbsolutePath("games"));
    EXPECT_FALSE(HOST_IsAbsolutePath("~/games"));
    EXPECT_FALSE(HOST_IsAbsolutePath(""));
}

TEST(HostPaths, ConfigFolderFollowsXdgThenHome)
{
    TempFolder folder;
    ScopedEnv home("HOME", folder.Path().c_str());
    std::string dir;
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", (folder.Path() + "/xdg").c_str());
        HOST_GetConfigDir(dir);
        // The XDG folder is used directly, while HOME gets "/.config" added. Both results end in a
        // slash, so a file name can be appended as it is.
        EXPECT_EQ(dir, folder.Path() + "/xdg/quarvo/");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        HOST_GetConfigDir(dir);
        EXPECT_EQ(dir, folder.Path() + "/.config/quarvo/");
        struct stat info;
        EXPECT_NE(stat(dir.c_str(), &info), 0); // not created by the query
        // Two levels are missing here, .config and quarvo, and both must be created. HOST_MakeDir,
        // by contrast, makes one level and fails without the parent.
        HOST_CreateConfigDir(dir);
        EXPECT_EQ(dir, folder.Path() + "/.config/quarvo/");
        ASSERT_EQ(stat(dir.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        HOST_CreateConfigDir(dir); // an existing folder is fine
    }
    std::string name;
    HOST_GetConfigFileName(name);
    EXPECT_EQ(name, "quarvo-SVN.conf");
}

TEST(HostPaths, MakeDir)
{
    TempFolder folder;
    EXPECT_EQ(HOST_MakeDir(folder.File("new")), 0);
    EXPECT_EQ(HOST_MakeDir(folder.File("new")), -1); // exists already
    EXPECT_EQ(HOST_MakeDir(folder.File("no/such/parent")), -1);
}

TEST(HostPaths, ListingMatchesLs)
{
    TempFolder folder;
    folder.Write("b.txt", "b");
    folder.Write("A.TXT", "a");
    folder.Write("_under", "");
    HOST_MakeDir(folder.File("sub"));
    HOST_MakeDir(folder.File("Zdir"));
    // The link's target is relative to the folder holding the link, so it leads to the sub folder
    // made above.
    symlink("sub", folder.File("link-to-sub").c_str());

    // ls -a in the C locale sorts by bytes, as the listing does.
    const std::string listing = folder.File("ls.out");
    ASSERT_EQ(std::system(
                  ("cd '" + folder.Path() + "' && LC_ALL=C ls -a -p > '" + listing + "'").c_str()),
        0);
    // Byte order puts capitals before the underscore and that before small letters: A.TXT, Zdir/,
    // _under, b.txt.
    std::vector<std::string> expected;
    std::string lines = ReadWholeFile(listing);
    for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos;
         start = end + 1)
        expected.push_back(lines.substr(start, end - start));
    // ls.out itself was created before ls listed the folder.

    auto dir = HOST_OpenDirectory(folder.Path());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> got = Listed(dir.get());
    // ls -p does not mark the link as a folder; the listing follows it.
    for (std::string& name : got) {
        // Only the link loses its slash; a real folder that came back unmarked would still fail
        // the comparison.
        if (name == "link-to-sub/")
            name = "link-to-sub";
    }
    EXPECT_EQ(got, expected);

    // Two listings at once do not disturb each other.
    auto second = HOST_OpenDirectory(folder.File("sub"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Listed(second.get()), std::vector<std::string>({"./", "../"}));
    std::string name;
    bool is_folder = false;
    // The first directory was read to its end before the second was listed, and it must still be
    // there.
    EXPECT_FALSE(HOST_ReadNextEntry(dir.get(), name, is_folder));
    // Closing ends the reading but leaves the object to its owner, dir, so asking it again is
    // allowed and gives false.
    HOST_CloseDirectory(dir.get());
    EXPECT_FALSE(HOST_ReadNextEntry(dir.get(), name, is_folder));

    EXPECT_EQ(HOST_OpenDirectory(""), nullptr);
    EXPECT_EQ(HOST_OpenDirectory(folder.File("missing")), nullptr);
    EXPECT_EQ(HOST_OpenDirectory(folder.File("b.txt")), nullptr);
}

TEST(HostPaths, ListingTellsWhatEachNameIs)
{
    TempFolder folder;
    folder.Write("file", "x");
    HOST_MakeDir(folder.File("dir"));
    symlink("file", folder.File("to-file").c_str());
    symlink("dir", folder.File("to-dir").c_str());
    symlink("missing", folder.File("to-nothing").c_str());
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        HostEntryType type;
        bool is_link;
    };
    // The rows stand in the listing's byte order, because they are compared by index. A link takes
    // the type of its target and is_link tells it apart; one that leads nowhere counts as Other.
    const Case cases[] = {
        {".", HostEntryType::Folder, false},
        {"..", HostEntryType::Folder, false},
        {"dir", HostEntryType::Folder, false},
        {"fifo", HostEntryType::Other, false},
        {"file", HostEntryType::File, false},
        {"to-dir", HostEntryType::Folder, true},
        {"to-file", HostEntryType::File, true},
        {"to-nothing", HostEntryType::Other, true},
    };
    auto dir = HOST_OpenDirectory(folder.Path());
    std::vector<HostDirectory::Entry> listed;
    HostDirectory::Entry entry;
    for (bool more = HOST_ReadFirstEntry(dir.get(), entry); more;
         more = HOST_ReadNextEntry(dir.get(), entry))
        listed.push_back(entry);
    // Has to stop the test on a difference, since the loop uses the listing's index to read cases.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(listed[i].name, cases[i].name);
        EXPECT_EQ(listed[i].type, cases[i].type);
        EXPECT_EQ(listed[i].is_folder, cases[i].type == HostEntryType::Folder);
        EXPECT_EQ(listed[i].is_link, cases[i].is_link);
    }
}

TEST(HostPaths, ResolvedPathsInsideAFolder)
{
    TempFolder folder;
    HOST_MakeDir(folder.File("games"));
    HOST_MakeDir(folder.File("games2"));
    // Leads out of games into its neighbour. The name games2 also begins with "games", so
    // comparing only the start of the text would wrongly count it as inside.
    symlink("../games2", folder.File("games/out").c_str());
    std::string root;
    // The root is resolved as well, because the temporary folder's own path may contain links and
    // both sides must be in the same form.
    ASSERT_TRUE(HOST_ResolvePath(folder.File("games"), root));
    struct Case {
        std::string path;
        bool resolves;
        bool inside;
    };
    const Case cases[] = {
        {folder.File("games"), true, true},
        {folder.File("games/."), true, true},
        {folder.File("games/out"), true, false},
        {folder.File("games/.."), true, false},
        {folder.File("games2"), true, false},
        {folder.File("games/missing"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string resolved;
        EXPECT_EQ(HOST_ResolvePath(c.path, resolved), c.resolves);
        if (c.resolves) {
            EXPECT_EQ(HOST_IsInside(resolved, root), c.inside);
        }
    }
    // The root folder already ends in a slash, so it is a case apart from "/a/games", which needs
    // one after it.
    EXPECT_TRUE(HOST_IsInside("/any/where", "/"));
}
