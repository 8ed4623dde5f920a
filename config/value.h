// config/value.h -- the typed datum of the configuration model: a hex number, a
// flag, an integer, a text or a double, which converts itself from and to text
// and refuses to change its kind once it has one.
#pragma once

#include <cstdint>
#include <string>

enum ValueKind : int32_t {
    VALUE_NONE = 0, // no kind yet
    VALUE_HEX = 1,  // 32-bit number, read and shown in hexadecimal
    VALUE_BOOL = 2,
    VALUE_INT = 3, // 32-bit signed integer
    VALUE_STRING = 4,
    VALUE_DOUBLE = 5,
    VALUE_KEEP = 6, // never stored: ParseAs keeps the kind the value has
};

class Value {
public:
    // Thrown whenever a value is read, assigned or parsed as a kind it does not have.
    struct WrongType { };

    Value() = default;
    explicit Value(uint32_t hex_number);
    explicit Value(bool flag);
    explicit Value(int32_t number);
    explicit Value(const char* text);
    explicit Value(const std::string& text);
    // An empty value parsed from text as the kind; a failed parse leaves number 0.
    Value(const std::string& text, ValueKind kind);

    Value(const Value& other);
    Value& operator=(const Value& other) { return Assign(other); }
    ~Value() = default;

    static Value Hex(uint32_t number) { return Value(number); }
    static Value Double(double number);

    // Takes every field and the kind of the source. Throws WrongType when this
    // value has a kind and the source's differs; this value is then unchanged.
    Value& AssignChecked(const Value& source);
    Value& Assign(const Value& source);

    ValueKind Kind() const { return m_kind; }

    uint32_t AsHex() const;
    bool AsBool() const;
    int32_t AsInt() const;
    double AsDouble() const;
    const char* AsText() const;

    // Sets the text without touching the kind.
    void StoreText(const std::string& text);

    bool Equals(const Value& other) const;
    bool operator==(const Value& other) const { return Equals(other); }

    std::string ToString() const;

    // Sets the value from text as the kind (VALUE_KEEP: the present kind); true
    // when the text was understood. The kind is set even when the parse fails.
    bool ParseAs(const std::string& text, ValueKind kind);

private:
    bool ParseHex(const std::string& text);
    bool ParseBool(const std::string& text);
    bool ParseInt(const std::string& text);
    bool ParseDouble(const std::string& text);
    void CopyContents(const Value& other);

    int32_t m_hex = 0;
    bool m_bool = false;
    int32_t m_int = 0;
    std::string m_text;
    double m_double = 0.0;
    ValueKind m_kind = VALUE_NONE;
};
