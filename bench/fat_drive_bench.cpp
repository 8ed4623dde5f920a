// The FAT image drive on a 256 MB FAT16 image (8 KB clusters, as mkfs.fat
// makes it): writing and reading back 8 MB and 16 MB files in 32 KB calls, as
// DOS programs copy, and 2,000 small files of 2 KB in one subdirectory; and
// writes onto a full FAT32 volume.
// A file keeps its place in its cluster chain and the drive its next free
// cluster, so the 16 MB file takes twice the 8 MB file's time, not four.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dos/drives/dos_file.h"
#include "dos/drives/fat_drive.h"
#include "support/temp_folder.h"

namespace {

constexpr uint16_t CHUNK = 32768;

std::string FreshImage(const TempFolder& folder)
{
    const std::string path = folder.File("bench.img");
    std::remove(path.c_str());
    const std::string command = "mkfs.fat -F 16 -C " + path + " 262144 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return "";
    return path;
}

std::vector<uint8_t> Data(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 13 + 7);
    return data;
}

bool WriteFile(fatDrive& drive, const char* name, const std::vector<uint8_t>& data, size_t size)
{
    DOS_File* file = nullptr;
    if (!drive.CreateNewFile(file, name, 0))
        return false;
    bool ok = true;
    for (size_t done = 0; done < size && ok;) {
        uint16_t count = uint16_t(std::min<size_t>(CHUNK, size - done));
        ok = file->Write(data.data(), count) && count != 0;
        done += count;
    }
    file->Close();
    delete file;
    return ok;
}

size_t ReadFile(fatDrive& drive, const char* name, std::vector<uint8_t>& buffer)
{
    DOS_File* file = nullptr;
    if (!drive.OpenFile(file, name, DOS_OPEN_READ))
        return 0;
    size_t total = 0;
    for (;;) {
        uint16_t count = CHUNK;
        if (!file->Read(buffer.data(), count) || count == 0)
            break;
        total += count;
    }
    file->Close();
    delete file;
    return total;
}

void BM_WriteFile(benchmark::State& state)
{
    const size_t size = size_t(state.range(0)) << 20;
    TempFolder folder;
    const std::string path = FreshImage(folder);
    fatDrive drive(path.c_str(), 512, 63, 16, 520);
    const auto data = Data(CHUNK);
    for (auto _ : state) {
        if (!drive.mounted || !WriteFile(drive, "BIG.DAT", data, size))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_WriteFile)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_ReadFile(benchmark::State& state)
{
    const size_t size = size_t(state.range(0)) << 20;
    TempFolder folder;
    const std::string path = FreshImage(folder);
    fatDrive drive(path.c_str(), 512, 63, 16, 520);
    std::vector<uint8_t> buffer(CHUNK);
    if (!drive.mounted || !WriteFile(drive, "BIG.DAT", Data(CHUNK), size))
        state.SkipWithError("set-up failed");
    for (auto _ : state) {
        if (ReadFile(drive, "BIG.DAT", buffer) != size)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ReadFile)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// 2,000 files of 2 KB into \FILES, each round on a fresh image, and the
// same files read back.
constexpr int SMALL_FILES = 2000;
constexpr size_t SMALL_SIZE = 2048;

std::vector<std::string> SmallNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < SMALL_FILES; ++i)
        names.push_back("FILES\\F" + std::to_string(i) + ".DAT");
    return names;
}

std::unique_ptr<fatDrive> SmallFilesDrive(const TempFolder& folder)
{
    const std::string path = FreshImage(folder);
    auto drive = std::make_unique<fatDrive>(path.c_str(), 512, 63, 16, 520);
    if (!drive->mounted || !drive->CreateDir("FILES"))
        return nullptr;
    return drive;
}

void BM_SmallFilesWrite(benchmark::State& state)
{
    TempFolder folder;
    const auto data = Data(SMALL_SIZE);
    const auto names = SmallNames();
    for (auto _ : state) {
        state.PauseTiming();
        auto drive = SmallFilesDrive(folder);
        if (!drive) {
            state.SkipWithError("set-up failed");
            break;
        }
        state.ResumeTiming();
        for (const std::string& name : names) {
            if (!WriteFile(*drive, name.c_str(), data, SMALL_SIZE))
                state.SkipWithError("write failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SMALL_FILES * int64_t(SMALL_SIZE));
    state.SetItemsProcessed(int64_t(state.iterations()) * SMALL_FILES);
}
BENCHMARK(BM_SmallFilesWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SmallFilesRead(benchmark::State& state)
{
    TempFolder folder;
    const auto data = Data(SMALL_SIZE);
    const auto names = SmallNames();
    std::vector<uint8_t> buffer(CHUNK);
    auto drive = SmallFilesDrive(folder);
    for (const std::string& name : names) {
        if (!drive || !WriteFile(*drive, name.c_str(), data, SMALL_SIZE)) {
            state.SkipWithError("set-up failed");
            return;
        }
    }
    for (auto _ : state) {
        for (const std::string& name : names) {
            if (ReadFile(*drive, name.c_str(), buffer) != SMALL_SIZE)
                state.SkipWithError("read failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SMALL_FILES * int64_t(SMALL_SIZE));
    state.SetItemsProcessed(int64_t(state.iterations()) * SMALL_FILES);
}
BENCHMARK(BM_SmallFilesRead)->Unit(benchmark::kMillisecond);

// A full 64 MB FAT32 volume (about 130,000 clusters of 512 bytes): each of
// 200 files written onto it gets no byte. The drive knows the disk is full
// until something is freed, so a failed write costs no scan of the table.
void BM_WriteToFullDisk(benchmark::State& state)
{
    TempFolder folder;
    const std::string path = folder.File("full.img");
    const std::string make = "mkfs.fat -F 32 -s 1 -C " + path + " 65536 >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("mkfs.fat failed");
        return;
    }
    fatDrive drive(path.c_str(), 512, 63, 16, 130);
    const auto data = Data(CHUNK);
    if (!drive.mounted) {
        state.SkipWithError("set-up failed");
        return;
    }
    WriteFile(drive, "FILL.DAT", data, size_t(1) << 30); // stops when the disk is full
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            if (WriteFile(drive, "MORE.DAT", data, CHUNK))
                state.SkipWithError("a byte fitted on the full disk");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(BM_WriteToFullDisk)->Unit(benchmark::kMillisecond);

} // namespace
