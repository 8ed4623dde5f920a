// The ISO 9660 drive on an xorriso image: a 16 MB file read from start to end
// in 32 KB calls, as DOS programs copy, and 1,000 opens of files at the
// bottom of a five-level tree (each open looks up every level). The drive
// keeps 100 directory sectors, so the lookups read no sector twice.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dos/drives/dos_file.h"
#include "dos/drives/iso_drive.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

constexpr uint16_t CHUNK = 32768;
constexpr int FILES_PER_LEAF = 10;

// The machine (for the CD-ROM extension) and the image, made once.
struct Disc {
    Disc()
        : machine({"mixer.nosound=true"})
    {
        const std::string tree = folder.File("tree");
        const std::string leaf = tree + "/LEVEL1/LEVEL2/LEVEL3/LEVEL4/LEVEL5";
        std::string make
            = "mkdir -p " + leaf + " && head -c 16777216 /dev/urandom > " + tree + "/BIG.DAT";
        for (int i = 0; i < FILES_PER_LEAF; ++i)
            make += " && echo file > " + leaf + "/FILE" + std::to_string(i) + ".TXT";
        make += " && xorriso -as mkisofs -iso-level 2 -o " + folder.File("bench.iso") + " " + tree
            + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        int error = -1;
        drive = new isoDrive('D', folder.File("bench.iso").c_str(), 0xF8, error);
        if (error != 0) {
            delete drive;
            drive = nullptr;
        }
    }
    dos_machine::DosMachine machine;
    TempFolder folder;
    isoDrive* drive = nullptr;
};

Disc& TheDisc()
{
    static Disc disc;
    return disc;
}

void BM_SequentialRead16MB(benchmark::State& state)
{
    isoDrive* drive = TheDisc().drive;
    if (!drive) {
        state.SkipWithError("no image");
        return;
    }
    std::vector<uint8_t> buffer(CHUNK);
    size_t total = 0;
    for (auto _ : state) {
        DOS_File* file = nullptr;
        if (!drive->OpenFile(file, "BIG.DAT", DOS_OPEN_READ)) {
            state.SkipWithError("open failed");
            return;
        }
        for (;;) {
            uint16_t count = CHUNK;
            if (!file->Read(buffer.data(), count) || count == 0)
                break;
            total += count;
        }
        delete file;
    }
    state.SetBytesProcessed(int64_t(total));
}
BENCHMARK(BM_SequentialRead16MB)->Unit(benchmark::kMillisecond);

void BM_OpenDeepFiles(benchmark::State& state)
{
    isoDrive* drive = TheDisc().drive;
    if (!drive) {
        state.SkipWithError("no image");
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < FILES_PER_LEAF; ++i)
        names.push_back(
            "LEVEL1\\LEVEL2\\LEVEL3\\LEVEL4\\LEVEL5\\FILE" + std::to_string(i) + ".TXT");
    int64_t opens = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            DOS_File* file = nullptr;
            if (!drive->OpenFile(file, names[size_t(i % FILES_PER_LEAF)].c_str(), DOS_OPEN_READ)) {
                state.SkipWithError("open failed");
                return;
            }
            delete file;
            ++opens;
        }
    }
    state.SetItemsProcessed(opens);
}
BENCHMARK(BM_OpenDeepFiles)->Unit(benchmark::kMillisecond);

} // namespace
