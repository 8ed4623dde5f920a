/*
 * Splits command lines into words and lets callers query, take out or rejoin them. FromArgv and
 * FromCommandTail build a list, with the program name kept apart from the words. The switch and
 * value lookups share LocateArgument, and a lookup told to remove erases what it matched, so later
 * calls see a shorter list with shifted positions. Splitting drops the grouping quotes;
 * QuotedWhenBlank puts them back in those results that must survive another split.
 */
#include "config/arguments.h"

#include <cstdio>
#include <cstdlib>

#include "config/string_util.h"

ArgumentList ArgumentList::FromArgv(int argc, const char* const* argv)
{
    ArgumentList list;
    if (argc <= 0 || !argv)
        return list;
    list.m_program_name = argv[0] ? argv[0] : "";
    // A null entry becomes an empty word, so the positions of the words after it do not shift.
    for (int i = 1; i < argc; ++i)
        list.m_arguments.emplace_back(argv[i] ? argv[i] : "");
    return list;
}

// Quotes group only at the start of a word: a "b c"d gives the three words a, b c and d, while x"y
// z" gives x"y and z". An empty pair of quotes yields an empty word.
ArgumentList ArgumentList::FromCommandTail(const char* program_name, const std::string& tail)
{
    ArgumentList list;
    if (program_name)
        list.m_program_name = program_name;
    size_t pos = 0;
    const size_t length = tail.size();
    while (pos < length) {
        if (tail[pos] == ' ') {
            ++pos;
            continue;
        }
        if (tail[pos] == '"') {
            // Up to the closing quote; the next character starts a new word.
            const size_t closing = tail.find('"', pos + 1);
            // Without a closing quote the whole rest of the tail, blanks included, becomes the
            // last word.
            if (closing == std::string::npos) {
                list.m_arguments.push_back(tail.substr(pos + 1));
                break;
            }
            list.m_arguments.push_back(tail.substr(pos + 1, closing - pos - 1));
            pos = closing + 1;
            continue;
        }
        size_t end = tail.find(' ', pos);
        if (end == std::string::npos)
            end = length;
        list.m_arguments.push_back(tail.substr(pos, end - pos));
        pos = end;
    }
    return list;
}

long ArgumentList::LocateArgument(const std::string& name, bool needs_value) const
{
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        if (!UTIL_EqualsIgnoreCase(m_arguments[i], name))
            continue;
        // A match on the last word has no value after it, and there is nothing left to search.
        if (needs_value && i + 1 == m_arguments.size())
            return -1;
        return static_cast<long>(i);
    }
    return -1;
}

bool ArgumentList::GetArgument(size_t n, std::string& out) const
{
    if (n == 0 || n > m_arguments.size())
        return false;
    out = m_arguments[n - 1];
    return true;
}

bool ArgumentList::HasSwitch(const std::string& name, bool remove)
{
    const long index = LocateArgument(name, false);
    if (index < 0)
        return false;
    if (remove)
        m_arguments.erase(m_arguments.begin() + index);
    return true;
}

// The value is whatever word comes next, even one that looks like a switch. Removal takes out the
// name and the value together.
bool ArgumentList::GetStringAfter(const std::string& name, std::string& out, bool remove)
{
    const long index = LocateArgument(name, true);
    if (index < 0)
        return false;
    out = m_arguments[static_cast<size_t>(index) + 1];
    if (remove)
        m_arguments.erase(m_arguments.begin() + index, m_arguments.begin() + index + 2);
    return true;
}

// True means only that a value word was there: "12ab" gives 12 and "abc" gives 0.
bool ArgumentList::GetIntAfter(const std::string& name, int32_t& out, bool remove)
{
    std::string text;
    if (!GetStringAfter(name, text, remove))
        return false;
    out = static_cast<int32_t>(strtol(text.c_str(), nullptr, 10));
    return true;
}

// Text that is not hexadecimal leaves out as it was and still returns true, so the caller should
// set a default first. "220" gives 544.
bool ArgumentList::GetHexAfter(const std::string& name, uint32_t& out, bool remove)
{
    std::string text;
    if (!GetStringAfter(name, text, remove))
        return false;
    unsigned number = 0;
    if (sscanf(text.c_str(), "%X", &number) == 1)
        out = number;
    return true;
}

bool ArgumentList::GetPrefixed(const std::string& prefix, std::string& out, bool remove)
{
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        if (m_arguments[i].compare(0, prefix.size(), prefix) != 0)
            continue;
        out = m_arguments[i].substr(prefix.size());
        if (remove)
            m_arguments.erase(m_arguments.begin() + static_cast<long>(i));
        return true;
    }
    return false;
}

// The words are joined without quotes and each has a blank before it, so the result for a
// following b and c is " b c".
bool ArgumentList::GetRestAfter(const std::string& name, std::string& out) const
{
    out.clear();
    const long index = LocateArgument(name, false);
    if (index < 0)
        return false;
    for (size_t i = static_cast<size_t>(index) + 1; i < m_arguments.size(); ++i)
        out += " " + m_arguments[i];
    return true;
}

namespace {
std::string QuotedWhenBlank(const std::string& text)
{
    return text.find(' ') != std::string::npos ? "\"" + text + "\"" : text;
}
} // namespace

// An exact word anywhere wins over an earlier word that merely starts with the name. For name /c,
// the words /cdir and a b give dir "a b", with no leading blank; an exact /c leaves one before the
// first word.
bool ArgumentList::GetRestAfterPrefix(const std::string& name, std::string& out) const
{
    out.clear();
    long index = LocateArgument(name, false);
    if (index < 0) {
        for (size_t i = 0; i < m_arguments.size(); ++i) {
            if (UTIL_StartsWithIgnoreCase(m_arguments[i], name)) {
                index = static_cast<long>(i);
                out = QuotedWhenBlank(m_arguments[i].substr(name.size()));
                break;
            }
        }
        if (index < 0)
            return false;
    }
    for (size_t i = static_cast<size_t>(index) + 1; i < m_arguments.size(); ++i) {
        out += ' ';
        out += QuotedWhenBlank(m_arguments[i]);
    }
    return true;
}

// An empty list leaves out untouched, unlike GetRestAfter, which clears it first.
bool ArgumentList::JoinAll(std::string& out) const
{
    if (m_arguments.empty())
        return false;
    out.clear();
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += m_arguments[i];
    }
    return true;
}

size_t ArgumentList::JoinedLength() const
{
    size_t length = 0;
    for (const std::string& argument : m_arguments)
        length += argument.size() + 1;
    return length;
}

// Once the words run out the program name becomes empty and further rounds change nothing.
void ArgumentList::AdvanceArguments(size_t count)
{
    while (count-- > 0) {
        if (m_arguments.empty()) {
            m_program_name.clear();
            continue;
        }
        m_program_name = m_arguments.front();
        m_arguments.erase(m_arguments.begin());
    }
}

// Entries already in out are quoted too. One that was quoted earlier still holds its blank and
// would get a second pair.
void ArgumentList::CollectAll(std::vector<std::string>& out) const
{
    out.insert(out.end(), m_arguments.begin(), m_arguments.end());
    for (std::string& entry : out)
        entry = QuotedWhenBlank(entry);
}

// With options -a and -b and the words x -b y, the first call returns 0 with x, the second 3 with
// y, and the third 1 with nothing. Each call removes the words it hands out.
int ArgumentList::TakeOption(const char* const* table, std::vector<std::string>& out)
{
    out.clear();
    const auto option_index = [table](const std::string& word) {
        for (int i = 0; table && table[i] && table[i][0]; ++i) {
            if (UTIL_EqualsIgnoreCase(word, table[i]))
                return i;
        }
        return -1;
    };
    if (m_arguments.empty())
        return 1;
    int result = 0;
    const int first = option_index(m_arguments.front());
    if (first >= 0)
        result = 2 + first;
    else
        out.push_back(m_arguments.front());
    m_arguments.erase(m_arguments.begin());
    while (!m_arguments.empty()) {
        if (option_index(m_arguments.front()) >= 0)
            return result;
        out.push_back(m_arguments.front());
        m_arguments.erase(m_arguments.begin());
    }
    return result;
}
