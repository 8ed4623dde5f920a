/*
 * Edits and compares configuration text, either in std::string objects or directly inside C
 * buffers that the caller owns. The buffer routines shorten text by writing terminators or moving
 * bytes, so no result is longer than its input and the pointers they return point into the
 * caller's buffer. Two sets of white space are in use: UTIL_TrimString has its own list, while the
 * C-string routines follow isspace, which also counts the vertical tab. The two number parsers
 * report no errors.
 */
#include "config/string_util.h"

#include <cctype>
#include <cstring>

namespace {
// The characters UTIL_TrimString removes: blank, CR, tab, form feed, LF.
bool IsTrimChar(char c)
{
    return c == ' ' || c == '\r' || c == '\t' || c == '\f' || c == '\n';
}

// The cast matters: isspace is undefined for negative values other than EOF, which a plain char
// above 127 can be.
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

void UTIL_TrimString(std::string& text)
{
    size_t begin = 0;
    while (begin < text.size() && IsTrimChar(text[begin]))
        ++begin;
    size_t end = text.size();
    // Stopping at begin keeps text of nothing but blanks from underflowing; it ends as an empty
    // range.
    while (end > begin && IsTrimChar(text[end - 1]))
        --end;
    text = text.substr(begin, end - begin);
}

char UTIL_UpperChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void UTIL_UpperString(std::string& text)
{
    for (char& c : text)
        c = UTIL_UpperChar(c);
}

void UTIL_LowerString(std::string& text)
{
    for (char& c : text)
        c = Lower(c);
}

char* UTIL_UpperCString(char* text)
{
    for (char* p = text; *p; ++p)
        *p = UTIL_UpperChar(*p);
    return text;
}

char* UTIL_LowerCString(char* text)
{
    for (char* p = text; *p; ++p)
        *p = Lower(*p);
    return text;
}

void UTIL_ReplaceChar(char* text, char from, char to)
{
    for (char* p = text; *p; ++p) {
        if (*p == from)
            *p = to;
    }
}

char* UTIL_SkipLeadingSpace(char* text)
{
    while (*text && IsSpace(*text))
        ++text;
    return text;
}

const char* UTIL_SkipLeadingSpace(const char* text)
{
    while (*text && IsSpace(*text))
        ++text;
    return text;
}

char* UTIL_CutTrailingSpace(char* text)
{
    size_t length = strlen(text);
    while (length > 0 && IsSpace(text[length - 1]))
        text[--length] = '\0';
    return text;
}

char* UTIL_TrimSpace(char* text)
{
    // The end is cut first, while text still marks the buffer's start. The result may point
    // further in, so an owner must keep the original pointer for releasing the buffer.
    UTIL_CutTrailingSpace(text);
    return UTIL_SkipLeadingSpace(text);
}

bool UTIL_TakeSwitch(char* line, const char* name)
{
    const size_t name_length = strlen(name);
    for (char* slash = strchr(line, '/'); slash; slash = strchr(slash + 1, '/')) {
        if (strncasecmp(slash + 1, name, name_length) != 0)
            continue;
        // Reading this far stays inside the line, because the name just matched in full. The test
        // rejects longer switches: looking for "s" in "/sub" finds 'u' here and the search goes on
        // at the next slash.
        const char after = slash[1 + name_length];
        if (after != '\0' && after != '\t' && after != ' ' && after != '/')
            continue;
        // Move the rest of the line over the switch, then cut white space at its end.
        char* rest = slash + 1 + name_length;
        // The ranges overlap, hence memmove, and the + 1 carries the terminator along. Blanks on
        // both sides of the switch stay: "a /s b" becomes "a", two blanks, "b".
        memmove(slash, rest, strlen(rest) + 1);
        size_t length = strlen(slash);
        while (length > 0 && IsSpace(slash[length - 1]))
            slash[--length] = '\0';
        return true;
    }
    return false;
}

char* UTIL_FindSwitch(char* line)
{
    char* slash = strchr(line, '/');
    if (!slash)
        return nullptr;
    // The cut is made in the line itself, so whatever follows the switch is no longer reachable
    // through line.
    char* end = slash;
    while (*end && !IsSpace(*end))
        ++end;
    *end = '\0';
    return slash;
}

char* UTIL_TakeWord(char*& cursor)
{
    while (*cursor && IsSpace(*cursor))
        ++cursor;
    // At the end of the line the result is an empty word, not null.
    if (*cursor == '\0')
        return cursor;
    if (*cursor == '"') {
        char* closing = strchr(cursor + 1, '"');
        // Without a closing quote the word is read as an unquoted one and keeps its opening quote.
        if (closing) {
            char* word = cursor + 1;
            *closing = '\0';
            cursor = closing + 1;
            while (*cursor && IsSpace(*cursor))
                ++cursor;
            return word;
        }
    }
    char* word = cursor;
    while (*cursor && !IsSpace(*cursor))
        ++cursor;
    // Step past the new terminator only if there was white space to overwrite; at the end of the
    // line the cursor must stay on the existing one.
    if (*cursor) {
        *cursor = '\0';
        ++cursor;
    }
    return word;
}

// Empty text gives 0. A stray character adds its distance from '0': "1a" gives 10 + 49 = 59.
int32_t UTIL_ParseDecimal(const char* text)
{
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    // Unsigned arithmetic: the routine never checks its input, and a long text
    // of digits must wrap instead of overflowing.
    uint32_t result = 0;
    for (; *text; ++text)
        result = result * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(negative ? 0u - result : result);
}

uint32_t UTIL_ParseHex(const char* text)
{
    uint32_t result = 0;
    for (; *text; ++text) {
        // The shift happens for non-digits too, so "1g" gives 16. A "0x" prefix only shifts zeros:
        // "0x1F" gives 31. Long text keeps its last eight places.
        result *= 16;
        const char c = *text;
        if (c >= '0' && c <= '9')
            result += static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            result += static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            result += static_cast<uint32_t>(c - 'A' + 10);
    }
    return result;
}

bool UTIL_EqualsIgnoreCase(const std::string& a, const std::string& b)
{
    // Equal sizes make the index valid for both strings below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

bool UTIL_StartsWithIgnoreCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size()
        && UTIL_EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}
