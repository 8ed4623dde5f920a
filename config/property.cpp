/*
 * Turns the text of a setting into a typed value, judges it and stores it, or puts something
 * acceptable in its place. ParseValue converts the text and hands it to Assign, whose base form
 * asks the virtual IsAcceptable, so a subclass can change the check without touching the storing.
 * A refused value becomes the default, except that a Prop_int with a range moves to the nearest
 * end. Compound settings keep their whole text and pass pieces of it to the properties of an inner
 * section. Define allowed values, ranges and parts before parsing, since nothing already stored is
 * judged again.
 */
#include "config/property.h"

#include <cstdio>

#include "config/config_registry.h"
#include "config/host_paths.h"
#include "config/messages.h"
#include "config/section.h"
#include "config/string_util.h"
#include "frontend/console.h"

Property::Property(const std::string& name, ChangePolicy policy, const Value& default_value)
    : m_name(name)
    , m_value(default_value)
    , m_default(default_value)
    , m_policy(policy)
{
}

Property::~Property() = default;

// Only reports: putting the default back is left to the caller, and a bare IsAcceptable call does
// not do it, hence the "might" in the text.
void Property::WarnInvalid(const Value& value) const
{
    CONSOLE_PrintLine("\"%s\" is not a valid value for variable: %s.\nIt might now be reset to the "
                      "default value: %s",
        value.ToString().c_str(), ConfigName().c_str(), m_default.ToString().c_str());
}

bool Property::IsAcceptable(const Value& value, bool warn)
{
    if (m_allowed.empty())
        return true;
    for (const Value& allowed : m_allowed) {
        if (allowed.Equals(value))
            return true;
    }
    if (warn)
        WarnInvalid(value);
    return false;
}

const std::vector<Value>& Property::SuggestedValues() const
{
    return m_allowed;
}

bool Property::Assign(const Value& value, bool force, bool warn)
{
    // With force the check is skipped, and its warning too. Otherwise a refusal overwrites the
    // current value: with "auto" as default and "fast" held, a refused "quick" leaves "auto", not
    // "fast".
    if (!force && !IsAcceptable(value, warn)) {
        m_value.Assign(m_default);
        return false;
    }
    m_value.Assign(value);
    return true;
}

void Property::SetAllowedValues(const char* const* values)
{
    // A null array counts as an empty one. Entries are added to those already there, so a second
    // call widens the list.
    for (; values && *values; ++values) {
        Value allowed;
        // The kind comes from the default, so a list given as text for an integer setting holds
        // integers.
        allowed.ParseAs(*values, m_default.Kind());
        m_allowed.push_back(allowed);
    }
}

void Property::SetAllowedValues(std::initializer_list<const char*> values)
{
    for (const char* text : values) {
        if (!text)
            break;
        Value allowed;
        allowed.ParseAs(text, m_default.Kind());
        m_allowed.push_back(allowed);
    }
}

void Property::SetHelpText(const std::string& text)
{
    // "cycles" gives the key "CONFIG_CYCLES". The section is not part of it, so equally named
    // properties in two sections share one text.
    std::string key = "CONFIG_" + m_name;
    UTIL_UpperString(key);
    MESSAGES_Define(key, text);
}

// Builds the same key as SetHelpText, so a text replaced by a language file is found too. Without
// a text the result is the "Message not Found!" line rather than null.
const char* Property::GetHelpText() const
{
    std::string key = "CONFIG_" + m_name;
    UTIL_UpperString(key);
    return MESSAGES_Lookup(key);
}

// --- Prop_int ---------------------------------------------------------------

Prop_int::Prop_int(const std::string& name, ChangePolicy policy, int32_t default_value)
    : Property(name, policy, Value(default_value))
{
}

void Prop_int::SetMinMax(const Value& minimum, const Value& maximum)
{
    m_min.Assign(minimum);
    m_max.Assign(maximum);
}

bool Prop_int::ParseValue(const std::string& text)
{
    Value parsed;
    // Text that does not parse returns before Assign, so the value held so far stays; a number out
    // of range does reach Assign.
    if (!parsed.ParseAs(text, VALUE_INT))
        return false;
    return Assign(parsed, false, true);
}

bool Prop_int::InRange(const Value& value) const
{
    const int32_t minimum = m_min.AsInt();
    const int32_t maximum = m_max.AsInt();
    // Both ends have to be -1 to switch the range off; -1 to 10 is still a real range, which
    // refuses -2.
    if (minimum == -1 && maximum == -1)
        return true;
    const int32_t number = value.AsInt();
    return number >= minimum && number <= maximum;
}

bool Prop_int::IsAcceptable(const Value& value, bool warn)
{
    if (!m_allowed.empty())
        return Property::IsAcceptable(value, warn);
    if (InRange(value))
        return true;
    if (warn) {
        CONSOLE_PrintLine(
            "%s lies outside the range %s-%s for variable: %s.\nIt might now be reset "
            "to the default value: %s",
            value.ToString().c_str(), m_min.ToString().c_str(), m_max.ToString().c_str(),
            ConfigName().c_str(), m_default.ToString().c_str());
    }
    return false;
}

bool Prop_int::Assign(const Value& value, bool force, bool warn)
{
    // Allowed values replace the range: a refused value falls back to the default.
    if (force || !m_allowed.empty())
        return Property::Assign(value, force, warn);
    if (InRange(value)) {
        m_value.Assign(value);
        return true;
    }
    // Reached only for a number outside the range. With 1 to 10, 15 becomes 10 and 0 becomes 1,
    // and the result is true because a usable value was stored.
    const Value& boundary = value.AsInt() > m_max.AsInt() ? m_max : m_min;
    if (warn) {
        CONSOLE_PrintLine("%s is outside the allowed range %s-%s for variable: %s.\nIt has been "
                          "set to the closest boundary: %d.",
            value.ToString().c_str(), m_min.ToString().c_str(), m_max.ToString().c_str(),
            ConfigName().c_str(), boundary.AsInt());
    }
    m_value.Assign(boundary);
    return true;
}

// --- Prop_hex, Prop_bool, Prop_double ----------------------------------------

Prop_hex::Prop_hex(const std::string& name, ChangePolicy policy, uint32_t default_value)
    : Property(name, policy, Value(default_value))
{
}

bool Prop_hex::ParseValue(const std::string& text)
{
    // A text that is no number offers the number 0, which the allowed values
    // then judge.
    Value parsed;
    parsed.ParseAs(text, VALUE_HEX);
    return Assign(parsed, false, true);
}

Prop_bool::Prop_bool(const std::string& name, ChangePolicy policy, bool default_value)
    : Property(name, policy, Value(default_value))
{
}

bool Prop_bool::ParseValue(const std::string& text)
{
    // An unknown word keeps the default and says so, as every other kind does.
    Value parsed;
    if (!parsed.ParseAs(text, VALUE_BOOL)) {
        // Quotes the text as written, not the outcome of the failed parse.
        WarnInvalid(Value(text));
        m_value.Assign(m_default);
        return false;
    }
    return Assign(parsed, false, true);
}

Prop_double::Prop_double(const std::string& name, ChangePolicy policy, double default_value)
    : Property(name, policy, Value::Double(default_value))
{
}

bool Prop_double::ParseValue(const std::string& text)
{
    Value parsed;
    if (!parsed.ParseAs(text, VALUE_DOUBLE))
        return false;
    return Assign(parsed, false, true);
}

// --- Prop_string, Prop_path ---------------------------------------------------

Prop_string::Prop_string(
    const std::string& name, ChangePolicy policy, const std::string& default_value)
    : Property(name, policy, Value(default_value))
{
}

bool Prop_string::ParseValue(const std::string& text)
{
    std::string stored = text;
    // Case is dropped only when there is a list to match; free text keeps its capitals. The listed
    // values are not lowered here, so give them in lower case.
    if (!m_allowed.empty())
        UTIL_LowerString(stored);
    return Assign(Value(stored), false, true);
}

bool Prop_string::IsAcceptable(const Value& value, bool warn)
{
    if (m_allowed.empty())
        return true;
    for (const Value& allowed : m_allowed) {
        if (allowed.Equals(value))
            return true;
        // "%u" stands for any number.
        unsigned number = 0;
        // sscanf returns 1 once it has converted a leading number, so with "%u" in the list "4000"
        // passes, while "fast" needs an entry of its own.
        if (allowed.Kind() == VALUE_STRING && allowed.ToString() == "%u"
            && sscanf(value.ToString().c_str(), "%u", &number) == 1)
            return true;
    }
    if (warn)
        WarnInvalid(value);
    return false;
}

// The default serves as the resolved path unchanged; "~" and the configuration folder come into
// play only in ParseValue.
Prop_path::Prop_path(const std::string& name, ChangePolicy policy, const std::string& default_value)
    : Prop_string(name, policy, default_value)
    , m_resolved(default_value)
{
}

bool Prop_path::ParseValue(const std::string& text)
{
    // The value keeps the text as written, so saving the section writes "~/maps" back; only
    // m_resolved holds the expanded form.
    const bool result = Assign(Value(text), false, true);
    if (text.empty()) {
        m_resolved.clear();
        return false;
    }
    // "~" is expanded before the test, because "~/a" would otherwise be taken as relative. With
    // config_file_dir "/etc/q", "a.map" becomes "/etc/q/a.map".
    std::string expanded = text;
    HOST_ExpandHome(expanded);
    if (HOST_IsAbsolutePath(expanded))
        m_resolved = expanded;
    else if (!config_file_dir.empty())
        m_resolved = config_file_dir + "/" + expanded;
    else
        m_resolved = expanded;
    return result;
}

// --- Prop_multival, Prop_multival_remain ---------------------------------------

Prop_multival::Prop_multival(
    const std::string& name, ChangePolicy policy, const std::string& separator)
    : Property(name, policy, Value(""))
    , m_subsection(std::make_unique<Section_prop>(""))
    , m_separator(separator)
{
}

// Defined here because the header only forward-declares Section_prop, and unique_ptr needs the
// complete type to delete it.
Prop_multival::~Prop_multival() = default;

// The first part with a list of allowed values speaks for the whole compound; its own list serves
// only when no part has one.
const std::vector<Value>& Prop_multival::SuggestedValues() const
{
    for (size_t i = 0; i < m_subsection->PropertyCount(); ++i) {
        const std::vector<Value>& allowed = m_subsection->PropertyAt(i)->AllowedValues();
        if (!allowed.empty())
            return allowed;
    }
    return m_allowed;
}

// Joins with the whole separator string and leaves out empty defaults after the first: "auto", ""
// and "8" with ":" give "auto:8".
void Prop_multival::ComposeDefault()
{
    if (m_subsection->PropertyCount() == 0)
        return;
    std::string text = m_subsection->PropertyAt(0)->DefaultValue().ToString();
    for (size_t i = 1; i < m_subsection->PropertyCount(); ++i) {
        const std::string part = m_subsection->PropertyAt(i)->DefaultValue().ToString();
        if (!part.empty())
            text += m_separator + part;
    }
    Property::Assign(Value(text), false, true);
}

// Stores the whole text first, then cuts one piece per part. With separator " " and two parts, "a
// b c" gives "a" and "b"; with last_takes_rest the second gets "b c". Parts for which no text is
// left are offered an empty string.
bool Prop_multival::ParseParts(const std::string& text, bool last_takes_rest)
{
    const bool result = Property::Assign(Value(text), false, true);
    std::string rest = text;
    const size_t count = m_subsection->PropertyCount();
    if (count == 0)
        return false;
    for (size_t i = 0; i < count; ++i) {
        Property* part_property = m_subsection->PropertyAt(i);
        // Set before the first check, so that a warning about the part names the compound.
        part_property->SetOwnerName(m_name);
        // Leading separators go, unless the rest is made of nothing else.
        const size_t first_content = rest.find_first_not_of(m_separator);
        if (first_content != std::string::npos)
            rest.erase(0, first_content);

        std::string part;
        const size_t cut = rest.find_first_of(m_separator);
        if ((last_takes_rest && i + 1 == count) || cut == std::string::npos) {
            part = rest;
            rest.clear();
        } else {
            part = rest.substr(0, cut);
            rest.erase(0, cut + 1);
        }

        Value candidate;
        candidate.ParseAs(part, part_property->DefaultValue().Kind());
        // Checked before storing, because Prop_int::ParseValue would clamp a part out of range and
        // carry on. Here such a part refuses the text, and the compound's own text returns to the
        // composed defaults.
        if (!part_property->IsAcceptable(candidate, true)) {
            ComposeDefault();
            return false;
        }
        part_property->ParseValue(part);
    }
    return result;
}

bool Prop_multival::ParseValue(const std::string& text)
{
    return ParseParts(text, false);
}

Prop_multival_remain::Prop_multival_remain(
    const std::string& name, ChangePolicy policy, const std::string& separator)
    : Prop_multival(name, policy, separator)
{
}

bool Prop_multival_remain::ParseValue(const std::string& text)
{
    return ParseParts(text, true);
}
