#include "config/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <unordered_map>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/host_file.h"
#include "config/section.h"
#include "config/termination.h"

namespace {
struct MessageEntry {
    std::string key;
    std::string text;
};

// In order of definition; a list so that texts handed out stay where they are
// while other keys come and go. The index finds a key's entry quickly.
struct MessageTable {
    std::list<MessageEntry> entries;
    std::unordered_map<std::string, std::list<MessageEntry>::iterator> index;
};

MessageTable& Table()
{
    static MessageTable table;
    return table;
}

// Longest message text a language file may give; the rest of a longer text is cut.
constexpr size_t MAX_MESSAGE_LENGTH = 20479;
// A language file is read in pieces of at most this many bytes.
constexpr size_t LINE_PIECE = 2047;
} // namespace

void MESSAGES_Define(const std::string& key, const std::string& text)
{
    MessageTable& table = Table();
    if (table.index.count(key))
        return;
    table.entries.push_back({key, text});
    table.index[key] = std::prev(table.entries.end());
}

void MESSAGES_Redefine(const std::string& key, const std::string& text)
{
    MessageTable& table = Table();
    const auto found = table.index.find(key);
    if (found != table.index.end()) {
        table.entries.erase(found->second);
        table.index.erase(found);
    }
    MESSAGES_Define(key, text);
}

const char* MESSAGES_Lookup(const std::string& key)
{
    MessageTable& table = Table();
    const auto found = table.index.find(key);
    if (found == table.index.end())
        return "Message not Found!\n";
    return found->second->text.c_str();
}

void MESSAGES_LoadFile(const std::string& path)
{
    // A refused file (not a regular file, too large) has its log line from the
    // reader and changes nothing: the built-in messages stay.
    std::string contents;
    switch (HOST_ReadWholeFile(path, HOST_TEXT_FILE_LIMIT, "language file", contents)) {
    case HostFileRead::Read:
        break;
    case HostFileRead::Refused:
        return;
    case HostFileRead::Missing:
        UTIL_FatalError("MSG:Can't load messages: %s", path.c_str());
    }
    std::string key;
    std::string collected;
    size_t start = 0;
    while (start < contents.size()) {
        HOST_QuitOnTermination();
        // Pieces as a line reader with a 2048-byte buffer gives them: up to and
        // including a line feed, at most LINE_PIECE bytes; a NUL ends the text
        // of its piece.
        const size_t limit = std::min(contents.size(), start + LINE_PIECE);
        const size_t lf = contents.find('\n', start);
        const size_t end = lf < limit ? lf + 1 : limit;
        // Carriage returns and line feeds go wherever they stand (CRLF files).
        std::string line;
        for (size_t i = start; i < end && contents[i] != '\0'; ++i) {
            if (contents[i] != '\r' && contents[i] != '\n')
                line += contents[i];
        }
        start = end;
        if (!line.empty() && line[0] == ':') {
            key = line.substr(1);
            collected.clear();
        } else if (!line.empty() && line[0] == '.') {
            std::string text = collected;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            MESSAGES_Redefine(key, text);
        } else if (collected.size() < MAX_MESSAGE_LENGTH) {
            collected += line;
            collected += '\n';
            if (collected.size() > MAX_MESSAGE_LENGTH)
                collected.resize(MAX_MESSAGE_LENGTH);
        }
    }
}

bool MESSAGES_SaveFile(const std::string& path)
{
    FILE* file = HOST_CreateTextFile(path);
    if (!file)
        return false;
    for (const MessageEntry& entry : Table().entries)
        fprintf(file, ":%s\n%s\n.\n", entry.key.c_str(), entry.text.c_str());
    fclose(file);
    return true;
}

void MESSAGES_Startup(Section_prop* section)
{
    std::string file;
    ArgumentList* arguments = config_registry ? config_registry->Arguments() : nullptr;
    if (arguments && arguments->GetStringAfter("-lang", file, true)) {
        if (!file.empty())
            MESSAGES_LoadFile(file);
        return;
    }
    if (!section)
        return;
    const Prop_path* language = section->ReadPath("language");
    if (language && !language->ResolvedPath().empty())
        MESSAGES_LoadFile(language->ResolvedPath());
}
