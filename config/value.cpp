/*
 * Holds one datum with a separate field for each kind, and m_kind tells which field counts. A
 * value starts without a kind and takes one from a constructor, an assignment or ParseAs; after
 * that, the typed readers, assignment and parsing throw WrongType on a mismatch. Text conversion
 * goes through string streams, and the parsers return false for text they cannot read.
 */
#include "config/value.h"

#include <cmath>
#include <iomanip>
#include <sstream>

#include "config/fatal_error.h"
#include "config/string_util.h"

Value::Value(uint32_t hex_number)
    : m_hex(static_cast<int32_t>(hex_number))
    , m_kind(VALUE_HEX)
{
}

Value::Value(bool flag)
    : m_bool(flag)
    , m_kind(VALUE_BOOL)
{
}

Value::Value(int32_t number)
    : m_int(number)
    , m_kind(VALUE_INT)
{
}

// Null becomes empty text, as std::string must not be built from a null pointer.
Value::Value(const char* text)
    : m_text(text ? text : "")
    , m_kind(VALUE_STRING)
{
}

Value::Value(const std::string& text)
    : m_text(text)
    , m_kind(VALUE_STRING)
{
}

Value::Value(const std::string& text, ValueKind kind)
{
    // The kind is still VALUE_NONE here, so each storable kind is accepted, while VALUE_NONE and
    // VALUE_KEEP throw. The parse result is dropped.
    ParseAs(text, kind);
}

// Stores the number as given; the finiteness test applies only to parsed text.
Value Value::Double(double number)
{
    Value value;
    value.m_double = number;
    value.m_kind = VALUE_DOUBLE;
    return value;
}

Value::Value(const Value& other)
{
    CopyContents(other);
}

void Value::CopyContents(const Value& other)
{
    m_hex = other.m_hex;
    m_bool = other.m_bool;
    m_int = other.m_int;
    m_text = other.m_text;
    m_double = other.m_double;
    m_kind = other.m_kind;
}

Value& Value::AssignChecked(const Value& source)
{
    if (this == &source)
        return *this;
    // Tested before anything is copied, so a throw leaves this value intact. A source without a
    // kind is refused too once this value has one.
    if (m_kind != VALUE_NONE && m_kind != source.m_kind)
        throw WrongType();
    CopyContents(source);
    return *this;
}

Value& Value::Assign(const Value& source)
{
    const Value temporary(source);
    return AssignChecked(temporary);
}

uint32_t Value::AsHex() const
{
    if (m_kind != VALUE_HEX)
        throw WrongType();
    return static_cast<uint32_t>(m_hex);
}

bool Value::AsBool() const
{
    if (m_kind != VALUE_BOOL)
        throw WrongType();
    return m_bool;
}

int32_t Value::AsInt() const
{
    if (m_kind != VALUE_INT)
        throw WrongType();
    return m_int;
}

double Value::AsDouble() const
{
    if (m_kind != VALUE_DOUBLE)
        throw WrongType();
    return m_double;
}

// The pointer belongs to m_text and holds only until the text changes or the value is destroyed.
const char* Value::AsText() const
{
    if (m_kind != VALUE_STRING)
        throw WrongType();
    return m_text.c_str();
}

void Value::StoreText(const std::string& text)
{
    m_text = text;
}

bool Value::Equals(const Value& other) const
{
    // Lets a value without a kind equal itself; two separate ones reach the fatal error below.
    if (this == &other)
        return true;
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case VALUE_HEX:
        return m_hex == other.m_hex;
    case VALUE_BOOL:
        return m_bool == other.m_bool;
    case VALUE_INT:
        return m_int == other.m_int;
    case VALUE_STRING:
        return m_text == other.m_text;
    case VALUE_DOUBLE:
        return m_double == other.m_double;
    default:
        UTIL_FatalError("comparing stuff that doesn't make sense");
    }
}

std::string Value::ToString() const
{
    std::ostringstream out;
    switch (m_kind) {
    case VALUE_HEX:
        out << std::hex << static_cast<uint32_t>(m_hex);
        break;
    case VALUE_BOOL:
        out << (m_bool ? "true" : "false");
        break;
    case VALUE_INT:
        out << m_int;
        break;
    case VALUE_STRING:
        out << m_text;
        break;
    case VALUE_DOUBLE:
        // Two decimals are kept, so 3.14159 gives "3.14" and parsing that text back does not
        // restore the number.
        out << std::fixed << std::setprecision(2) << m_double;
        break;
    default:
        UTIL_FatalError("ToString messed up ?");
    }
    return out.str();
}

bool Value::ParseAs(const std::string& text, ValueKind kind)
{
    if (kind == VALUE_KEEP) {
        if (m_kind == VALUE_NONE)
            throw WrongType();
        kind = m_kind;
    } else if (m_kind != VALUE_NONE && m_kind != kind) {
        throw WrongType();
    }
    switch (kind) {
    case VALUE_HEX:
        // Set before parsing, so a failed parse still fixes the kind and a later one as another
        // kind throws.
        m_kind = kind;
        return ParseHex(text);
    case VALUE_BOOL:
        m_kind = kind;
        return ParseBool(text);
    case VALUE_INT:
        m_kind = kind;
        return ParseInt(text);
    case VALUE_STRING:
        m_kind = kind;
        StoreText(text);
        return true;
    case VALUE_DOUBLE:
        m_kind = kind;
        return ParseDouble(text);
    default:
        throw WrongType();
    }
}

bool Value::ParseHex(const std::string& text)
{
    std::istringstream in(text);
    // Read in 64 bits because "ffffffff" would not fit a signed 32-bit read; it is stored as -1
    // and AsHex gives 0xffffffff back. Leading blanks make the read fail, trailing text is
    // ignored, and failure keeps the old number.
    int64_t number = 0;
    in >> std::noskipws >> std::hex >> number;
    if (in.fail())
        return false;
    m_hex = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

bool Value::ParseBool(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    in >> word;
    UTIL_LowerString(word);
    // Preset for every word not listed as false, so an unknown or empty word returns false but
    // leaves the flag true.
    m_bool = true;
    if (word == "0" || word == "disabled" || word == "false" || word == "off") {
        m_bool = false;
        return true;
    }
    return word == "1" || word == "enabled" || word == "true" || word == "on";
}

// Leading blanks are skipped and reading stops at the first character that does not fit: "12abc"
// gives 12. On failure the old number stays.
bool Value::ParseInt(const std::string& text)
{
    std::istringstream in(text);
    int64_t number = 0;
    in >> number;
    if (in.fail())
        return false;
    // The low 32 bits of the number read: "4294967295" gives -1.
    m_int = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

bool Value::ParseDouble(const std::string& text)
{
    std::istringstream in(text);
    double number = 0.0;
    in >> number;
    // Infinity and NaN count as unreadable, and m_double then keeps its old number.
    if (in.fail() || !std::isfinite(number))
        return false;
    m_double = number;
    return true;
}
