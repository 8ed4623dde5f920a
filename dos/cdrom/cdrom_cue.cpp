// Cue sheets: the text format of CD images with several tracks (CDRWIN's
// format as cdrdao and most rippers write it). The commands read here are
// FILE, TRACK, INDEX, PREGAP and CATALOG; CDTEXTFILE, FLAGS, ISRC,
// PERFORMER, POSTGAP, REM, SONGWRITER and TITLE are read over. Every other
// command, a malformed value, a line longer than 511 characters or a FILE
// name that does not stay inside the cue sheet's own folder fails the load.
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <strings.h>

#include "config/host_file.h"
#include "config/host_folder.h"
#include "config/string_util.h"
#include "dos/cdrom/cdrom_image.h"
#include "frontend/console.h"

namespace {

constexpr size_t CUE_LINE_LIMIT = 511;
constexpr size_t CUE_STRING_LIMIT = 255;

// The words of one line, read left to right.
class CueLine {
public:
    explicit CueLine(const std::string& text)
        : m_text(text)
    {
    }

    std::string Word()
    {
        SkipBlanks();
        const size_t begin = m_at;
        while (m_at < m_text.size() && !IsBlank(m_text[m_at]))
            ++m_at;
        return m_text.substr(begin, m_at - begin);
    }
    std::string Keyword()
    {
        std::string word = Word();
        UTIL_UpperString(word);
        return word;
    }
    // A word, or a text in double quotes that may hold blanks.
    std::string String()
    {
        SkipBlanks();
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return Word();
        const size_t close = m_text.find('"', m_at + 1);
        std::string text = m_text.substr(
            m_at + 1, close == std::string::npos ? std::string::npos : close - m_at - 1);
        m_at = close == std::string::npos ? m_text.size() : close + 1;
        if (text.size() > CUE_STRING_LIMIT)
            text.resize(CUE_STRING_LIMIT);
        return text;
    }
    // mm:ss:ff as frames; false unless it is three numbers of at most three
    // digits each.
    bool Frame(int64_t& frames)
    {
        const std::string word = Word();
        int64_t parts[3] = {};
        size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            size_t digits = 0;
            while (at < word.size() && std::isdigit(static_cast<unsigned char>(word[at]))) {
                parts[i] = parts[i] * 10 + (word[at] - '0');
                ++at;
                ++digits;
            }
            if (digits == 0 || digits > 3)
                return false;
            if (i < 2) {
                if (at >= word.size() || word[at] != ':')
                    return false;
                ++at;
            }
        }
        if (at != word.size())
            return false;
        frames = parts[0] * 4500 + parts[1] * 75 + parts[2];
        return true;
    }
    bool Number(int& value)
    {
        const std::string word = Word();
        if (word.empty() || word.size() > 4)
            return false;
        for (char c : word) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        }
        value = std::atoi(word.c_str());
        return true;
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
    void SkipBlanks()
    {
        while (m_at < m_text.size() && IsBlank(m_text[m_at]))
            ++m_at;
    }
    const std::string& m_text;
    size_t m_at = 0;
};

// The name opened for reading beneath the cue sheet's folder, when it is a
// regular file there.
HostDescriptor OpenRegular(const HostFolder& folder, const std::string& name)
{
    return HostDescriptor(folder.OpenFile(name, O_RDONLY));
}

// The host file a FILE name stands for, inside the cue sheet's folder: '\'
// reads as '/'; an absolute name, a drive-letter name or a ".." component is
// refused (no descriptor), and so is a link that leads outside the folder,
// for the file is opened one name at a time from the folder's descriptor.
// Tried as written, then with its last component in upper case, then matched
// without regard to case in its folder's listing.
HostDescriptor OpenCueFile(std::string name, const HostFolder& folder)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    if (name.empty() || name[0] == '/')
        return HostDescriptor();
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return HostDescriptor();
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find('/', begin);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(begin, end - begin, "..") == 0)
            return HostDescriptor();
        begin = end + 1;
    }
    if (HostDescriptor direct = OpenRegular(folder, name); direct.IsOpen())
        return direct;
    const size_t slash = name.rfind('/');
    const std::string inner = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string last = name.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string upper = last;
    UTIL_UpperString(upper);
    CONSOLE_PrintLine("[CDROM] Trying upper-case %s", upper.c_str());
    if (HostDescriptor upper_file = OpenRegular(folder, inner + upper); upper_file.IsOpen())
        return upper_file;
    HostDescriptor listed(folder.Open(inner, O_RDONLY | O_DIRECTORY));
    DIR* listing = listed.IsOpen() ? fdopendir(listed.Get()) : nullptr;
    if (!listing)
        return HostDescriptor();
    listed.Release(); // closedir closes it
    HostDescriptor found;
    while (const dirent* entry = readdir(listing)) {
        if (strcasecmp(entry->d_name, last.c_str()) == 0) {
            found = OpenRegular(folder, inner + entry->d_name);
            if (found.IsOpen())
                break;
        }
    }
    closedir(listing);
    return found;
}

struct TrackType {
    const char* name;
    int sector_size;
    int attribute;
    bool mode2;
};
constexpr TrackType TRACK_TYPES[] = {
    {"AUDIO", 2352, CD_TRACK_AUDIO, false},
    {"MODE1/2048", 2048, CD_TRACK_DATA, false},
    {"MODE1/2352", 2352, CD_TRACK_DATA, false},
    {"MODE2/2336", 2336, CD_TRACK_DATA, true},
    {"MODE2/2352", 2352, CD_TRACK_DATA, true},
};

constexpr const char* IGNORED_COMMANDS[]
    = {"CDTEXTFILE", "FLAGS", "ISRC", "PERFORMER", "POSTGAP", "REM", "SONGWRITER", "TITLE", ""};

} // namespace

bool CDROM_Interface_Image::AppendTrack(
    Track& current, int64_t& shift, int64_t index0, int64_t& total_pregap, int64_t current_pregap)
{
    int64_t skip = 0;
    if (index0 > 0) {
        if (current.start < index0)
            return false;
        skip = current.start - index0;
    }
    if (m_tracks.empty()) {
        if (current.number != 1)
            return false;
        current.skip = skip * current.sector_size;
        current.start += current_pregap;
        total_pregap = current_pregap;
        m_tracks.push_back(current);
        return true;
    }
    Track& previous = m_tracks.back();
    if (previous.file == current.file) {
        current.start += shift;
        previous.length = current.start + total_pregap - previous.start - skip;
        current.skip
            += previous.length * previous.sector_size + previous.skip + skip * current.sector_size;
        total_pregap += current_pregap;
        current.start += total_pregap;
    } else {
        const int64_t file_length = previous.file->Length();
        if (file_length < 0)
            return false;
        const int64_t rest = file_length - previous.skip;
        previous.length = rest / previous.sector_size + (rest % previous.sector_size != 0);
        current.start += previous.start + previous.length + current_pregap;
        current.skip = skip * current.sector_size;
        shift += previous.start + previous.length;
        total_pregap = current_pregap;
    }
    if (current.number <= 1 || current.number != previous.number + 1
        || current.start < previous.start + previous.length || previous.length < 0)
        return false;
    m_tracks.push_back(current);
    return true;
}

bool CDROM_Interface_Image::LoadCueSheet(const char* path)
{
    CONSOLE_PrintLine("[CDROM] LoadCueSheet %s", path);
    m_tracks.clear();
    m_catalog.clear();
    const std::string cue_path = path;
    size_t cut = cue_path.rfind('\\');
    if (cut == std::string::npos)
        cut = cue_path.rfind('/');
    const std::string folder = cut == std::string::npos ? "" : cue_path.substr(0, cut);

    std::string sheet;
    if (HOST_ReadWholeFile(cue_path, HOST_TEXT_FILE_LIMIT, "cue sheet", sheet)
        != HostFileRead::Read)
        return false;
    std::istringstream in(sheet);
    const HostFolder cue_folder(folder.empty() ? "." : folder);
    Track current;
    current.length = 0;
    int64_t shift = 0, current_pregap = 0, total_pregap = 0, index0 = 0;
    bool can_add_track = false;
    // Every track needs a file; only the lead-out has none.
    const auto append_current = [&]() {
        return current.file && AppendTrack(current, shift, index0, total_pregap, current_pregap);
    };
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.size() > CUE_LINE_LIMIT || text.find('\0') != std::string::npos)
            return false;
        CueLine line(text);
        const std::string command = line.Keyword();
        bool success = true;
        if (command == "TRACK") {
            if (can_add_track)
                success = append_current();
            current.start = 0;
            current.skip = 0;
            current_pregap = 0;
            success = success && line.Number(current.number);
            const std::string type = line.Keyword();
            const TrackType* found = nullptr;
            for (const TrackType& row : TRACK_TYPES) {
                if (type == row.name)
                    found = &row;
            }
            if (!found) {
                success = false;
            } else {
                current.sector_size = found->sector_size;
                current.attribute = found->attribute;
                current.mode2 = found->mode2;
            }
            can_add_track = true;
            index0 = 0;
        } else if (command == "INDEX") {
            int index = 0;
            int64_t frame = 0;
            success = line.Number(index) && line.Frame(frame);
            if (index == 1)
                current.start = frame;
            else if (index == 0)
                index0 = frame;
        } else if (command == "FILE") {
            if (can_add_track)
                success = append_current();
            can_add_track = false;
            const std::string name = line.String();
            const std::string type = line.Keyword();
            if (success && type == "BINARY") {
                HostDescriptor fd = OpenCueFile(name, cue_folder);
                auto file = fd.IsOpen() ? std::make_shared<BinaryFile>(std::move(fd)) : nullptr;
                success = file != nullptr;
                current.file = success ? file : nullptr;
            } else {
                success = false;
            }
        } else if (command == "PREGAP") {
            success = line.Frame(current_pregap);
        } else if (command == "CATALOG") {
            m_catalog = line.String();
        } else {
            success = false;
            for (const char* ignored : IGNORED_COMMANDS) {
                if (command == ignored)
                    success = true;
            }
        }
        if (!success)
            return false;
    }
    if (in.bad())
        return false;
    if (!append_current())
        return false;
    Track lead_out = current;
    lead_out.number = current.number + 1;
    lead_out.attribute = 0;
    lead_out.start = 0;
    lead_out.length = 0;
    lead_out.file = nullptr;
    return AppendTrack(lead_out, shift, 0, total_pregap, 0);
}
