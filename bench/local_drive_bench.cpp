// A host folder as a DOS drive, in large folders: the first reading of a
// folder of 10,000 and of 50,000 entries (host listing, short names, sorting),
// searches that stop at their first match in a folder of 10,000, and an open
// by a NAME~HHH name there. The names come in families that share their first
// characters, as camera pictures and numbered documents do, so most of them
// get generated NAME~N names.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "dos/dos_files.h"
#include "dos/drives/dir_cache.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/local_drive.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

std::string Name(int i)
{
    char name[64];
    switch (i % 4) {
    case 0:
        std::snprintf(name, sizeof(name), "IMG_2023%04d_%06d.jpg", i % 1231, i);
        break;
    case 1:
        std::snprintf(name, sizeof(name), "Quarterly Report %d.docx", i);
        break;
    case 2:
        std::snprintf(name, sizeof(name), "f%07d.txt", i);
        break;
    default:
        std::snprintf(name, sizeof(name), "track-%d.tar.gz", i);
        break;
    }
    return name;
}

// One folder per size, made once and kept for the whole run.
const TempFolder& FolderOf(int entries)
{
    static std::map<int, std::unique_ptr<TempFolder>> folders;
    auto& folder = folders[entries];
    if (!folder) {
        folder = std::make_unique<TempFolder>();
        for (int i = 0; i < entries; ++i)
            std::fclose(std::fopen(folder->File(Name(i)).c_str(), "wb"));
        std::fclose(std::fopen(folder->File("zz last.txt").c_str(), "wb"));
    }
    return *folder;
}

void BM_FirstListing(benchmark::State& state)
{
    const std::string base = FolderOf(int(state.range(0))).Path() + "/";
    for (auto _ : state) {
        DirectoryCache cache;
        cache.AttachHostBase(base);
        std::string host;
        benchmark::DoNotOptimize(cache.LookupHostPath(base + "ZZLAST.TXT", host));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstListing)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

struct MountedFolder {
    std::unique_ptr<dos_machine::DosMachine> machine;
};

MountedFolder& Mounted()
{
    static MountedFolder mounted = [] {
        MountedFolder built;
        built.machine = std::make_unique<dos_machine::DosMachine>();
        built.machine->MakePsp();
        const std::string base = FolderOf(10000).Path() + "/";
        dos_drive_slots[2] = new localDrive(base.c_str(), 512, 32, 32765, 16000, 0xF8);
        return built;
    }();
    return mounted;
}

// The last entry of the listing: every name before it is matched and passed.
void BM_FindFirstOfTheLastEntry(benchmark::State& state)
{
    Mounted();
    for (auto _ : state) {
        if (!DOS_SearchFirst("C:\\ZZLAST~1.TXT", 0))
            state.SkipWithError("not found");
    }
}
BENCHMARK(BM_FindFirstOfTheLastEntry)->Unit(benchmark::kMicrosecond);

void BM_FindFirstOfAMiddleEntry(benchmark::State& state)
{
    Mounted();
    for (auto _ : state) {
        if (!DOS_SearchFirst("C:\\F0005002.TXT", 0))
            state.SkipWithError("not found");
    }
}
BENCHMARK(BM_FindFirstOfAMiddleEntry)->Unit(benchmark::kMicrosecond);

void BM_OpenByHashName(benchmark::State& state)
{
    Mounted();
    const std::string hash = DirectoryCache::HashName(Name(5001));
    const std::string path = "C:\\" + hash;
    for (auto _ : state) {
        uint16_t handle = 0;
        if (!DOS_OpenHandle(path.c_str(), DOS_OPEN_READ, handle, true)) {
            state.SkipWithError("not opened");
            break;
        }
        DOS_CloseHandle(handle, true);
    }
}
BENCHMARK(BM_OpenByHashName)->Unit(benchmark::kMicrosecond);

} // namespace
