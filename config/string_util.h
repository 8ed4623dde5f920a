// config/string_util.h -- small text operations shared by the configuration
// model and the shell's switch handling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Removes leading and trailing blanks, CR, tabs, form feeds and LF (not VT).
void UTIL_TrimString(std::string& text);
// 'a'-'z' become 'A'-'Z'; every other byte stays as it is.
char UTIL_UpperChar(char c);
void UTIL_UpperString(std::string& text);
void UTIL_LowerString(std::string& text);
char* UTIL_UpperCString(char* text);
char* UTIL_LowerCString(char* text);
void UTIL_ReplaceChar(char* text, char from, char to);
// First character that is not white space.
char* UTIL_SkipLeadingSpace(char* text);
const char* UTIL_SkipLeadingSpace(const char* text);
// Cuts trailing white space in place; returns the text.
char* UTIL_CutTrailingSpace(char* text);
// Cuts trailing white space; returns the pointer past the leading white space.
char* UTIL_TrimSpace(char* text);
// Takes "/name" (ignoring case, followed by the end, a tab, a blank or '/') out
// of the line; true when found.
bool UTIL_TakeSwitch(char* line, const char* name);
// The first word that begins with '/', cut at the next white space; null when none.
char* UTIL_FindSwitch(char* line);
// The next word (a double-quoted one without its quotes); advances the cursor.
char* UTIL_TakeWord(char*& cursor);
// Unchecked decimal: every character after an optional '-' counts as a digit.
int32_t UTIL_ParseDecimal(const char* text);
// Unchecked hexadecimal: characters that are no digit add 0.
uint32_t UTIL_ParseHex(const char* text);

// Byte-wise comparison ignoring ASCII case.
bool UTIL_EqualsIgnoreCase(const std::string& a, const std::string& b);
// Whether text begins with prefix, ignoring ASCII case.
bool UTIL_StartsWithIgnoreCase(const std::string& text, const std::string& prefix);

// One row of a table of setting words and what they stand for.
template <typename Value> struct UTIL_NamedValue {
    const char* name;
    Value value;
};
// The value of the row whose name is text (ignoring ASCII case); null when no
// row has it.
template <typename Value, size_t N>
const Value* UTIL_FindNamedValue(const UTIL_NamedValue<Value> (&table)[N], const std::string& text)
{
    for (const UTIL_NamedValue<Value>& row : table) {
        if (UTIL_EqualsIgnoreCase(text, row.name))
            return &row.value;
    }
    return nullptr;
}
