// config/property.h -- one named, typed setting of a configuration section.
// Properties are made only by the Define operations of Section_prop, which owns them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "config/value.h"

class Section_prop;

// How a setting may change while the machine runs. Only CHANGE_ONLY_AT_START is
// told apart elsewhere: CONFIG notes that such a property cannot change while running.
enum ChangePolicy : int32_t {
    CHANGE_ALWAYS = 0,
    CHANGE_WHEN_IDLE = 1,
    CHANGE_ONLY_AT_START = 2,
};

class Property {
public:
    // The value starts as the default.
    Property(const std::string& name, ChangePolicy policy, const Value& default_value);
    virtual ~Property();
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    // Sets the property from text; false when the text was refused.
    virtual bool ParseValue(const std::string& text) = 0;
    // Whether the value may be taken; logs the refusal when warn is set.
    virtual bool IsAcceptable(const Value& value, bool warn);
    virtual const std::vector<Value>& SuggestedValues() const;
    // Stores the value; a refused one puts the default in its place (result false).
    virtual bool Assign(const Value& value, bool force, bool warn);

    // Texts parsed with the kind of the default; the array form ends with a null entry.
    void SetAllowedValues(const char* const* values);
    void SetAllowedValues(std::initializer_list<const char*> values);
    // Defines the message "CONFIG_" + NAME (the first definition of a key wins).
    void SetHelpText(const std::string& text);
    const char* GetHelpText() const;

    const std::string& Name() const { return m_name; }
    // The name a user knows the setting by, which messages give: a part of a
    // compound setting answers with the compound's name ("scaler", not "type").
    const std::string& ConfigName() const { return m_owner_name.empty() ? m_name : m_owner_name; }
    void SetOwnerName(const std::string& name) { m_owner_name = name; }
    const Value& GetValue() const { return m_value; }
    const Value& DefaultValue() const { return m_default; }
    ChangePolicy Policy() const { return m_policy; }
    const std::vector<Value>& AllowedValues() const { return m_allowed; }

protected:
    // Logs the "not a valid value" refusal.
    void WarnInvalid(const Value& value) const;

    std::string m_name;
    std::string m_owner_name; // of the compound setting this is a part of
    Value m_value;
    std::vector<Value> m_allowed;
    Value m_default;
    ChangePolicy m_policy;
};

class Prop_int : public Property {
public:
    Prop_int(const std::string& name, ChangePolicy policy, int32_t default_value);
    bool ParseValue(const std::string& text) override;
    bool IsAcceptable(const Value& value, bool warn) override;
    bool Assign(const Value& value, bool force, bool warn) override;

    // Both ends -1 mean: no range.
    void SetMinMax(const Value& minimum, const Value& maximum);
    void SetMinMax(int32_t minimum, int32_t maximum) { SetMinMax(Value(minimum), Value(maximum)); }
    const Value& MinValue() const { return m_min; }
    const Value& MaxValue() const { return m_max; }

private:
    // Whether the number lies in the range (always, with no range).
    bool InRange(const Value& value) const;

    Value m_min {int32_t(-1)};
    Value m_max {int32_t(-1)};
};

class Prop_hex : public Property {
public:
    Prop_hex(const std::string& name, ChangePolicy policy, uint32_t default_value);
    bool ParseValue(const std::string& text) override;
};

class Prop_bool : public Property {
public:
    Prop_bool(const std::string& name, ChangePolicy policy, bool default_value);
    bool ParseValue(const std::string& text) override;
};

class Prop_string : public Property {
public:
    Prop_string(const std::string& name, ChangePolicy policy, const std::string& default_value);
    bool ParseValue(const std::string& text) override;
    bool IsAcceptable(const Value& value, bool warn) override;
};

// A host path; a relative one is resolved against the folder of the
// configuration file being read.
class Prop_path : public Prop_string {
public:
    Prop_path(const std::string& name, ChangePolicy policy, const std::string& default_value);
    bool ParseValue(const std::string& text) override;
    const std::string& ResolvedPath() const { return m_resolved; }

private:
    std::string m_resolved;
};

class Prop_double : public Property {
public:
    Prop_double(const std::string& name, ChangePolicy policy, double default_value);
    bool ParseValue(const std::string& text) override;
};

// A compound setting: its text is split at any separator character into the
// sub-properties of an unnamed section.
class Prop_multival : public Property {
public:
    Prop_multival(const std::string& name, ChangePolicy policy, const std::string& separator);
    ~Prop_multival() override;
    bool ParseValue(const std::string& text) override;
    const std::vector<Value>& SuggestedValues() const override;

    Section_prop* SubSection() const { return m_subsection.get(); }
    const std::string& Separator() const { return m_separator; }
    // Sets the property's own text to the defaults of its parts.
    void ComposeDefault();

protected:
    bool ParseParts(const std::string& text, bool last_takes_rest);

    std::unique_ptr<Section_prop> m_subsection;
    std::string m_separator;
};

// As Prop_multival, but the last part takes the whole rest of the text.
class Prop_multival_remain : public Prop_multival {
public:
    Prop_multival_remain(
        const std::string& name, ChangePolicy policy, const std::string& separator);
    bool ParseValue(const std::string& text) override;
};
