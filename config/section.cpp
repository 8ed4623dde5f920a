/*
 * Holds the named groups of a configuration, each with functions to run when it starts and when it
 * ends. A configuration line goes through HandleLine: Section_prop finds the named property and
 * lets it parse the text, Section_line just collects the lines, and WriteData puts either back
 * into a file. Inits run in order of registration and stay registered; shut-downs run newest first
 * and are removed as they run. A section owns its properties, so the pointers it hands out end
 * with it.
 */
#include "config/section.h"

#include "config/fatal_error.h"
#include "config/string_util.h"
#include "frontend/console.h"

Section::Section(const std::string& name)
    : m_name(name)
{
}

Section::~Section()
{
    // The derived destructors have already run the shut-downs; this catches a
    // shut-down registered while they ran.
    RunShutdowns(true);
}

void Section::RegisterInit(SectionFunction function, bool changeable)
{
    m_inits.push_back({function, changeable});
}

// Added at the front, so registering A, B, C runs C, B, A: what was built on something else is
// taken down before it.
void Section::RegisterShutdown(SectionFunction function, bool changeable)
{
    m_shutdowns.push_front({function, changeable});
}

void Section::RunInits(bool all)
{
    // By index: an init function may register further init functions.
    for (size_t i = 0; i < m_inits.size(); ++i) {
        // Copied, so the call does not depend on an element of m_inits while the function may be
        // appending there.
        const SectionHook hook = m_inits[i];
        if ((all || hook.changeable) && hook.function)
            hook.function(this);
    }
}

// A hook taken out here does not run again, so an init that is repeated has to register its
// shut-down anew. One registered during the walk lands in front of the current position and waits
// for the next call.
void Section::RunShutdowns(bool all)
{
    auto it = m_shutdowns.begin();
    while (it != m_shutdowns.end()) {
        if (!all && !it->changeable) {
            ++it;
            continue;
        }
        // Taken out before the call, so a function that registers another
        // shut-down does not disturb the walk.
        const SectionHook hook = *it;
        it = m_shutdowns.erase(it);
        if (!hook.function)
            continue;
        // In a partial run an exception goes on to the caller; the hooks not yet reached stay
        // registered.
        if (!all) {
            hook.function(this);
            continue;
        }
        // Taking the machine apart: one failing module must not stop the others
        // from releasing what they hold, and nothing may leave a destructor.
        try {
            hook.function(this);
        } catch (const FatalError& error) {
            CONSOLE_PrintLine("Exit to error: %s", error.what());
        } catch (...) {
            CONSOLE_PrintLine("CONFIG: shut-down of section %s ended early", m_name.c_str());
        }
    }
}

// --- Section_prop ---------------------------------------------------------------

Section_prop::Section_prop(const std::string& name)
    : Section(name)
{
}

Section_prop::~Section_prop()
{
    // Not left to ~Section: the hooks receive this object and may read its properties, which are
    // gone by the time the base destructor runs.
    RunShutdowns(true);
    // Deleted in list order.
    for (auto& property : m_properties)
        property.reset();
}

// Returns the concrete type, so a caller can go on to set a range or allowed values. Names are not
// checked for duplicates; the lookups return the earlier of two equal ones.
template <typename P> P* Section_prop::Append(std::unique_ptr<P> property)
{
    P* raw = property.get();
    m_properties.push_back(std::move(property));
    return raw;
}

Prop_int* Section_prop::DefineInt(
    const std::string& name, ChangePolicy policy, int32_t default_value)
{
    return Append(std::make_unique<Prop_int>(name, policy, default_value));
}

Prop_hex* Section_prop::DefineHex(
    const std::string& name, ChangePolicy policy, uint32_t default_value)
{
    return Append(std::make_unique<Prop_hex>(name, policy, default_value));
}

Prop_bool* Section_prop::DefineBool(
    const std::string& name, ChangePolicy policy, bool default_value)
{
    return Append(std::make_unique<Prop_bool>(name, policy, default_value));
}

Prop_string* Section_prop::DefineString(
    const std::string& name, ChangePolicy policy, const std::string& default_value)
{
    return Append(std::make_unique<Prop_string>(name, policy, default_value));
}

Prop_path* Section_prop::DefinePath(
    const std::string& name, ChangePolicy policy, const std::string& default_value)
{
    return Append(std::make_unique<Prop_path>(name, policy, default_value));
}

Prop_double* Section_prop::DefineDouble(
    const std::string& name, ChangePolicy policy, double default_value)
{
    return Append(std::make_unique<Prop_double>(name, policy, default_value));
}

// The parts are defined afterwards on the result's SubSection(); while there are none, its
// ParseValue returns false.
Prop_multival* Section_prop::DefineMultiValue(
    const std::string& name, ChangePolicy policy, const std::string& separator)
{
    return Append(std::make_unique<Prop_multival>(name, policy, separator));
}

Prop_multival_remain* Section_prop::DefineMultiValueRemainder(
    const std::string& name, ChangePolicy policy, const std::string& separator)
{
    return Append(std::make_unique<Prop_multival_remain>(name, policy, separator));
}

// Takes ownership. The property must not be null, since the lookups dereference the entries they
// pass.
Property* Section_prop::AddProperty(std::unique_ptr<Property> property)
{
    return Append(std::move(property));
}

// Serves the Read methods, where the case of the name must match; HandleLine and ValueText use
// FindProperty, so "Cycles" in a file finds "cycles".
Property* Section_prop::FindExact(const std::string& name) const
{
    for (const auto& property : m_properties) {
        if (property->Name() == name)
            return property.get();
    }
    return nullptr;
}

Property* Section_prop::FindProperty(const std::string& name) const
{
    for (const auto& property : m_properties) {
        if (UTIL_EqualsIgnoreCase(property->Name(), name))
            return property.get();
    }
    return nullptr;
}

// A missing property reads as 0, just like a stored 0, so a misspelt name goes unnoticed.
int32_t Section_prop::ReadInt(const std::string& name) const
{
    const Property* property = FindExact(name);
    return property ? property->GetValue().AsInt() : 0;
}

uint32_t Section_prop::ReadHex(const std::string& name) const
{
    const Property* property = FindExact(name);
    return property ? property->GetValue().AsHex() : 0;
}

bool Section_prop::ReadBool(const std::string& name) const
{
    const Property* property = FindExact(name);
    return property ? property->GetValue().AsBool() : false;
}

double Section_prop::ReadDouble(const std::string& name) const
{
    const Property* property = FindExact(name);
    return property ? property->GetValue().AsDouble() : 0.0;
}

std::string Section_prop::ReadString(const std::string& name) const
{
    const Property* property = FindExact(name);
    return property ? std::string(property->GetValue().AsText()) : std::string();
}

// Null for an unknown name and also for a property of another type, so test the result as
// MESSAGES_Startup does.
Prop_path* Section_prop::ReadPath(const std::string& name) const
{
    return dynamic_cast<Prop_path*>(FindExact(name));
}

// Finds a Prop_multival_remain too, which derives from Prop_multival; ReadMultiValueRemainder
// gives null for a plain one.
Prop_multival* Section_prop::ReadMultiValue(const std::string& name) const
{
    return dynamic_cast<Prop_multival*>(FindExact(name));
}

Prop_multival_remain* Section_prop::ReadMultiValueRemainder(const std::string& name) const
{
    return dynamic_cast<Prop_multival_remain*>(FindExact(name));
}

Property* Section_prop::PropertyAt(size_t index) const
{
    return index < m_properties.size() ? m_properties[index].get() : nullptr;
}

std::string Section_prop::ValueText(const std::string& property_name) const
{
    const Property* property = FindProperty(property_name);
    return property ? property->GetValue().ToString() : std::string("PROP_NOT_EXIST");
}

bool Section_prop::HandleLine(const std::string& line)
{
    // Only the first '=' divides, so opt="a=b" gives the name opt and the value a=b.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    std::string name = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    UTIL_TrimString(value);
    // Quotes go only as a matching pair; the length test keeps a lone quote character from
    // counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    UTIL_TrimString(name);
    UTIL_TrimString(value);
    Property* property = FindProperty(name);
    // False covers an unknown name as well as a refused text, and a refusal may still have set the
    // property to its default.
    return property ? property->ParseValue(value) : false;
}

// A compound goes out as its own whole text on one line; its parts sit in the inner section and
// are not listed.
void Section_prop::WriteData(FILE* file) const
{
    for (const auto& property : m_properties)
        fprintf(file, "%s=%s\n", property->Name().c_str(), property->GetValue().ToString().c_str());
}

// --- Section_line ---------------------------------------------------------------

Section_line::Section_line(const std::string& name)
    : Section(name)
{
}

Section_line::~Section_line()
{
    // Run while m_text still exists, for hooks that use the section's lines.
    RunShutdowns(true);
}

std::string Section_line::ValueText(const std::string& /*property_name*/) const
{
    return "PROP_NOT_EXIST";
}

// Accepts whatever it is given, unparsed. The line should come without its line feed, which is
// added here.
bool Section_line::HandleLine(const std::string& line)
{
    m_text += line;
    m_text += '\n';
    return true;
}

void Section_line::WriteData(FILE* file) const
{
    // Written with fputs, since as a format string a '%' in the text would be interpreted.
    fputs(m_text.c_str(), file);
}
