// The XKB layout names of the X display. libX11 is opened at run time, so
// that the program needs no X library where there is no display; the few
// Xlib calls are declared by their documented C signatures.
#include "frontend/host_keyboard.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

using XDisplay = void;
using XAtom = unsigned long;
using OpenDisplay = XDisplay* (*)(const char*);
using CloseDisplay = int (*)(XDisplay*);
using InternAtom = XAtom (*)(XDisplay*, const char*, int);
using DefaultRootWindow = unsigned long (*)(XDisplay*);
using GetWindowProperty = int (*)(XDisplay*, unsigned long, XAtom, long, long, int, XAtom, XAtom*,
    int*, unsigned long*, unsigned long*, unsigned char**);
using Free = int (*)(void*);

constexpr XAtom ANY_PROPERTY_TYPE = 0;

// The first of a comma-separated list.
std::string First(const char* list)
{
    const char* comma = std::strchr(list, ',');
    return comma ? std::string(list, comma) : std::string(list);
}

} // namespace

bool FRONTEND_XkbLayout(std::string& layout, std::string& variant)
{
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name)
        return false;
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    auto open = reinterpret_cast<OpenDisplay>(dlsym(library, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay>(dlsym(library, "XCloseDisplay"));
    auto intern = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
    auto root = reinterpret_cast<DefaultRootWindow>(dlsym(library, "XDefaultRootWindow"));
    auto property = reinterpret_cast<GetWindowProperty>(dlsym(library, "XGetWindowProperty"));
    auto release = reinterpret_cast<Free>(dlsym(library, "XFree"));
    bool found = false;
    XDisplay* display
        = open && close && intern && root && property && release ? open(nullptr) : nullptr;
    if (display) {
        const XAtom names = intern(display, "_XKB_RULES_NAMES", 1);
        XAtom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (names != 0
            && property(display, root(display), names, 0, 1024, 0, ANY_PROPERTY_TYPE, &type,
                   &format, &count, &after, &data)
                == 0
            && data && format == 8) {
            // Rules, model, layout, variant and options, each ended by NUL.
            std::string fields[5];
            size_t field = 0;
            for (unsigned long i = 0; i < count && field < 5; ++i) {
                if (data[i] == 0)
                    ++field;
                else
                    fields[field].push_back(char(data[i]));
            }
            layout = First(fields[2].c_str());
            variant = First(fields[3].c_str());
            found = !layout.empty();
        }
        if (data)
            release(data);
        close(display);
    }
    dlclose(library);
    return found;
}
