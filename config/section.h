// config/section.h -- a named group of configuration (typed properties or free
// text lines) with the init and shut-down functions of the modules it configures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "config/property.h"

class Section;

// An init or shut-down function of a section.
using SectionFunction = void (*)(Section* section);

struct SectionHook {
    SectionFunction function = nullptr;
    bool changeable = false; // takes part in a change of settings while running
};

class Section {
public:
    explicit Section(const std::string& name);
    virtual ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    // The named property's value as text, "PROP_NOT_EXIST" when there is none.
    virtual std::string ValueText(const std::string& property_name) const = 0;
    // Takes one configuration line.
    virtual bool HandleLine(const std::string& line) = 0;
    // Writes the section's body to the configuration file.
    virtual void WriteData(FILE* file) const = 0;

    // Appends to the init list.
    void RegisterInit(SectionFunction function, bool changeable = false);
    // Inserts at the front of the shut-down list, so it always runs newest first.
    void RegisterShutdown(SectionFunction function, bool changeable = false);
    // all false: only the changeable entries.
    void RunInits(bool all);
    // Runs and removes the entries (all false: only the changeable ones).
    void RunShutdowns(bool all);

    const std::string& Name() const { return m_name; }
    const std::vector<SectionHook>& InitFunctions() const { return m_inits; }
    size_t ShutdownCount() const { return m_shutdowns.size(); }

protected:
    std::vector<SectionHook> m_inits;
    std::list<SectionHook> m_shutdowns;
    std::string m_name;
};

class Section_prop final : public Section {
public:
    explicit Section_prop(const std::string& name);
    ~Section_prop() override;

    std::string ValueText(const std::string& property_name) const override;
    bool HandleLine(const std::string& line) override;
    void WriteData(FILE* file) const override;

    Prop_int* DefineInt(const std::string& name, ChangePolicy policy, int32_t default_value);
    Prop_hex* DefineHex(const std::string& name, ChangePolicy policy, uint32_t default_value);
    Prop_bool* DefineBool(const std::string& name, ChangePolicy policy, bool default_value);
    Prop_string* DefineString(
        const std::string& name, ChangePolicy policy, const std::string& default_value);
    Prop_path* DefinePath(
        const std::string& name, ChangePolicy policy, const std::string& default_value);
    Prop_double* DefineDouble(const std::string& name, ChangePolicy policy, double default_value);
    Prop_multival* DefineMultiValue(
        const std::string& name, ChangePolicy policy, const std::string& separator);
    Prop_multival_remain* DefineMultiValueRemainder(
        const std::string& name, ChangePolicy policy, const std::string& separator);
    // Appends a property of a kind of the caller's own; the section owns it.
    Property* AddProperty(std::unique_ptr<Property> property);

    // Typed readers: the name matches exactly (case-sensitive), first match wins.
    // An unknown name gives 0 / false / the empty text / null; a reader of the
    // wrong kind throws Value::WrongType.
    int32_t ReadInt(const std::string& name) const;
    uint32_t ReadHex(const std::string& name) const;
    bool ReadBool(const std::string& name) const;
    double ReadDouble(const std::string& name) const;
    std::string ReadString(const std::string& name) const;
    Prop_path* ReadPath(const std::string& name) const;
    Prop_multival* ReadMultiValue(const std::string& name) const;
    Prop_multival_remain* ReadMultiValueRemainder(const std::string& name) const;
    Property* PropertyAt(size_t index) const;
    size_t PropertyCount() const { return m_properties.size(); }

    // The first property whose name equals the name ignoring case, or null.
    Property* FindProperty(const std::string& name) const;

private:
    Property* FindExact(const std::string& name) const;
    template <typename P> P* Append(std::unique_ptr<P> property);

    std::vector<std::unique_ptr<Property>> m_properties;
};

class Section_line final : public Section {
public:
    explicit Section_line(const std::string& name);
    ~Section_line() override;

    std::string ValueText(const std::string& property_name) const override;
    bool HandleLine(const std::string& line) override;
    void WriteData(FILE* file) const override;

    // Every line handed to the section, each followed by "\n".
    const std::string& Text() const { return m_text; }
    void ClearText() { m_text.clear(); }

private:
    std::string m_text;
};

// Base of every module object that an init function creates; keeps its section.
class Module_base {
public:
    explicit Module_base(Section* section)
        : m_section(section)
    {
    }
    virtual ~Module_base() = default;
    Module_base(const Module_base&) = delete;
    Module_base& operator=(const Module_base&) = delete;

    // Takes new settings from the section while the module lives; false when the
    // module cannot do that in place.
    virtual bool ApplySection(Section* /*section*/) { return false; }

protected:
    Section* m_section;
};
