// The keyboard layout module: the active layout, the "keyboardlayout"
// setting and the calls of the keyboard BIOS and of KEYB.
#include "dos/keyboard_layout.h"

#include <memory>
#include <string>
#include <strings.h>

#include "config/section.h"
#include "dos/codepage_fonts.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/local_drive.h"
#include "dos/host_keyboard_language.h"
#include "dos/loaded_layout.h"
#include "frontend/console.h"
#include "machine/init_functions.h"

namespace {

// Owns the active layout. Constructing it reads the setting and loads fonts and layout; destroying
// it puts the ROM fonts back.
class DOS_KeyboardLayout final : public Module_base {
public:
    explicit DOS_KeyboardLayout(Section* section)
        : Module_base(section)
    {
        // Set before anything loads, because the layout load below is given this value as its code
        // page.
        dos_state.loaded_codepage = 437;
        m_layout = std::make_unique<LoadedLayout>(true);
        std::string name = static_cast<Section_prop*>(section)->ReadString("keyboardlayout");
        bool prefer_437 = false;
        if (strcasecmp(name.c_str(), "auto") == 0) {
            const HostKeyboardChoice choice = KEYBLAYOUT_HostChoice();
            // The module stays alive with its initial layout object, so a later load or switch
            // still finds something to replace.
            if (choice.no_layout)
                return;
            if (choice.layout)
                name = choice.layout;
            prefer_437 = choice.prefer_437;
        }
        // Page 437 is tried first when the host's choice prefers it; otherwise, or when that
        // fails, the page is derived from the layout's name.
        bool loaded = prefer_437 && m_layout->LoadCodePageFonts("auto", 437) == LAYOUT_OK;
        if (!loaded)
            m_layout->LoadCodePageFonts("auto", m_layout->CodePageOfName(name.c_str()));
        const KeybResult result
            = m_layout->LoadFromFile(name.c_str(), -1, int32_t(dos_state.loaded_codepage));
        if (result != LAYOUT_OK) {
            // If the host offered no layout, the name is still "auto", and failing to load that is
            // not reported.
            if (strcasecmp(name.c_str(), "auto") != 0)
                CONSOLE_PrintLine("KEYB: Error loading keyboard layout %s", name.c_str());
        } else if (!m_layout->LanguageCodes().empty()) {
            CONSOLE_PrintLine("KEYB: DOS keyboard layout loaded with main language code %s for "
                              "layout %s",
                m_layout->LanguageCodes()[0].c_str(), name.c_str());
        }
    }
    ~DOS_KeyboardLayout() override { CODEPAGE_RestoreRomFonts(); }
    DOS_KeyboardLayout(const DOS_KeyboardLayout&) = delete;
    DOS_KeyboardLayout& operator=(const DOS_KeyboardLayout&) = delete;

    std::unique_ptr<LoadedLayout> m_layout;
};

std::unique_ptr<DOS_KeyboardLayout> keyblayout_module;

// The pointer is only borrowed: a successful load, a replacing switch or a restart destroys the
// object behind it.
LoadedLayout* Active()
{
    return keyblayout_module ? keyblayout_module->m_layout.get() : nullptr;
}

} // namespace

bool KEYBLAYOUT_TranslateKey(uint8_t scan, uint8_t flags1, uint8_t flags2, uint8_t flags3)
{
    LoadedLayout* layout = Active();
    // False leaves the key to the keyboard BIOS; scan codes above 58h are never offered to the
    // layout.
    if (!layout || !layout->ForeignActive() || scan > 0x58)
        return false;
    return layout->HandleScanCode(scan, flags1, flags2, flags3);
}

void KEYBLAYOUT_Startup(Section* section)
{
    // The old module must go before the new one is built. Plain assignment would run the old
    // destructor last, and it would restore the ROM fonts over those just loaded.
    keyblayout_module.reset();
    keyblayout_module = std::make_unique<DOS_KeyboardLayout>(section);
    section->RegisterShutdown(KEYBLAYOUT_Shutdown, true);
}

void KEYBLAYOUT_Shutdown(Section* /*section*/)
{
    keyblayout_module.reset();
}

KeybResult KEYBLAYOUT_Load(const char* layout, int32_t codepage, const char* codepage_file)
{
    if (!keyblayout_module)
        return LAYOUT_NO_FILE;
    // The new layout is built apart from the active one and moved in only after both steps
    // succeed. A layout that fails to load never gets as far as the fonts.
    auto loaded = std::make_unique<LoadedLayout>(false);
    KeybResult result = loaded->LoadFromFile(layout, -1, codepage);
    if (result == LAYOUT_OK)
        result = loaded->LoadCodePageFonts(codepage_file, codepage);
    if (result == LAYOUT_OK)
        keyblayout_module->m_layout = std::move(loaded);
    return result;
}

int32_t KEYBLAYOUT_Switch(const char* name, int32_t& tried_codepage)
{
    LoadedLayout* layout = Active();
    if (!layout)
        return 255;
    LoadedLayout* replacement = nullptr;
    const KeybResult result = layout->SelectLayout(name, tried_codepage, replacement);
    // A replacement handed back by the selection becomes the module's property. This deletes the
    // object `layout` points to, so `layout` must not be used afterwards.
    if (replacement)
        keyblayout_module->m_layout.reset(replacement);
    return result;
}

const char* KEYBLAYOUT_GetLoadedName()
{
    const LoadedLayout* layout = Active();
    if (!layout || !layout->ForeignActive() || layout->FileName() == "none")
        return nullptr;
    return layout->FileName().c_str();
}

bool KEYBLAYOUT_AltGrActive()
{
    // A non-null name implies that an active layout exists, which makes the second call's pointer
    // valid.
    return KEYBLAYOUT_GetLoadedName() && Active()->HasAltGrPlane();
}

FILE* KEYBLAYOUT_OpenFile(const char* name, bool host_fallback)
{
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (DOS_ResolvePath(name, resolved, drive) && drive < DOS_DRIVES) {
        // Only host-folder drives can supply a host file; an empty slot or another kind of drive
        // makes the cast null. A failed open here also falls through to the host path, which uses
        // the name as it was given.
        if (auto* local = dynamic_cast<localDrive*>(dos_drive_slots[drive])) {
            if (FILE* file = local->OpenHostFile(resolved, "rb"))
                return file;
        }
    }
    return host_fallback ? std::fopen(name, "rb") : nullptr;
}
