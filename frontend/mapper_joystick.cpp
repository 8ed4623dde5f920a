// The joystick bind groups' common part: the binds of joystick inputs, the
// resolution of "auto", the groups per joystick type, polling the host
// joystick and the two-axis stick's transfer to the game port.
#include "frontend/mapper_joystick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/fatal_error.h"
#include "config/string_util.h"
#include "frontend/console.h"
#include "frontend/host_joystick.h"
#include "frontend/mapper.h"
#include "frontend/mapper_events.h"

namespace {
// Buttons and hat directions have no travel of their own, so they fire their binds with this
// value.
constexpr int64_t FULL_DEFLECTION = 32767;
constexpr int16_t BIND_THRESHOLD = 25000; // an axis moved this far makes a bind
// A group constructed while eight are already listed is left off, and MAPPER_PollJoysticks then
// never reaches it.
constexpr size_t MAX_POLLED_GROUPS = 8;
// The order here is the order of the lists in m_hats, so one index serves both the SDL bit and the
// list.
constexpr uint8_t HAT_BITS[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};

// Non-owning pointers: the constructor of every group except a placeholder adds itself, and the
// destructor takes itself off.
std::vector<CStickBindGroup*> polled_groups;
int host_joystick_count = 0;

// The list index (0 up, 1 right, 2 down, 3 left) of the first direction bit
// present, or -1.
int FirstHatDirection(int64_t value)
{
    // The lowest index wins on a diagonal: up with right (1 + 2 = 3) gives 0, up.
    for (int i = 0; i < 4; ++i) {
        if (value & HAT_BITS[i])
            return i;
    }
    return -1;
}

// A second host joystick that opens with two axes or a button.
bool UsableSecondStick(HostJoysticks& host)
{
    HostStick* stick = host.Open(1);
    if (!stick)
        return false;
    // Axes and buttons are read while the stick is open; it is closed again because the group that
    // uses it opens it for itself.
    const bool usable = host.Axes(stick) >= 2 || host.Buttons(stick) >= 1;
    host.Close(stick);
    return usable;
}

void Resolved(JoystickKind kind, const char* log_line)
{
    // The global is overwritten, so MAPPER_AddJoystickGroups later sees the resolved kind instead
    // of JOYKIND_AUTO.
    gameport_type = kind;
    if (log_line)
        CONSOLE_PrintLine("%s", log_line);
}

constexpr const char* TWO_AXIS_LINE = "Two or more joysticks reported, initializing with 2axis";
constexpr const char* FOUR_AXIS_LINE = "One joystick reported, initializing with 4axis";
constexpr const char* FOUR_AXIS_2_LINE = "One joystick reported, initializing with 4axis_2";
} // namespace

int MAPPER_HostJoystickCount()
{
    return host_joystick_count;
}

void MAPPER_ResetJoysticks()
{
    // Drops the pointers without deleting the groups; a destructor that runs afterwards simply
    // finds nothing to erase.
    polled_groups.clear();
    host_joystick_count = 0;
}

void MAPPER_ResolveJoystickType()
{
    HostJoysticks& host = HOST_Joysticks();
    // A negative count, SDL's way of reporting an error, is taken as no joysticks.
    host_joystick_count = std::max(host.Count(), 0);
    const int count = host_joystick_count;
    // An explicitly chosen type is kept, but the count above is stored either way because
    // MAPPER_AddJoystickGroups needs it.
    if (gameport_type == JOYKIND_AUTO) {
        if (count <= 1) {
            // Set first as the fallback: a lone joystick that does not open, or has neither axis
            // nor button, leaves it at none.
            gameport_type = JOYKIND_NONE;
            if (count == 1) {
                if (HostStick* stick = host.Open(0)) {
                    if (host.Axes(stick) >= 1 || host.Buttons(stick) >= 1)
                        Resolved(JOYKIND_4AXIS, FOUR_AXIS_LINE);
                    host.Close(stick);
                }
            }
        } else {
            HostStick* first = host.Open(0);
            // Probed before looking at the first stick's result, since both branches below depend
            // on it.
            const bool second = UsableSecondStick(host);
            if (!first) {
                if (second)
                    Resolved(JOYKIND_4AXIS_2, FOUR_AXIS_2_LINE);
            } else {
                const int axes = host.Axes(first);
                const bool button = host.Buttons(first) >= 1;
                // Closed as soon as its counts are taken; the decision below needs only the
                // numbers.
                host.Close(first);
                // Two axes on the first stick settle it, and the second only picks between 2axis
                // and 4axis. With fewer axes the second stick matters more: a first stick with one
                // axis and no button beside a usable second gives 4axis_2, while the same stick
                // with a button gives 2axis.
                if (axes >= 2)
                    Resolved(second ? JOYKIND_2AXIS : JOYKIND_4AXIS,
                        second ? TWO_AXIS_LINE : FOUR_AXIS_LINE);
                else if (second)
                    Resolved(button ? JOYKIND_2AXIS : JOYKIND_4AXIS_2,
                        button ? TWO_AXIS_LINE : FOUR_AXIS_2_LINE);
                else if (button)
                    Resolved(JOYKIND_4AXIS, FOUR_AXIS_LINE);
            }
        }
    }
    // The groups poll every 20 ms; SDL's own joystick events stay away.
    if (count != 0)
        host.SetEventsEnabled(false);
}

void MAPPER_AddJoystickGroups()
{
    // Runs after MAPPER_ResolveJoystickType, as both the type and the host joystick count are read
    // here.
    switch (gameport_type) {
    case JOYKIND_NONE:
        return;
    case JOYKIND_4AXIS:
        // A four-axis group drives both game port sticks, so the second group is only a
        // placeholder for stick 1.
        MAPPER_AddBindGroup(new C4AxisBindGroup(0, 0));
        MAPPER_AddBindGroup(new CStickBindGroup(1, 1, true));
        return;
    case JOYKIND_4AXIS_2:
        // Host joystick 1 drives emulated stick 0 here, so its binds are still written with the
        // stick_0 prefix.
        MAPPER_AddBindGroup(new C4AxisBindGroup(1, 0));
        MAPPER_AddBindGroup(new CStickBindGroup(0, 1, true));
        return;
    case JOYKIND_FCS:
        MAPPER_AddBindGroup(new CFCSBindGroup(0));
        MAPPER_AddBindGroup(new CStickBindGroup(1, 1, true));
        return;
    case JOYKIND_CH:
        MAPPER_AddBindGroup(new CCHBindGroup(0));
        MAPPER_AddBindGroup(new CStickBindGroup(1, 1, true));
        return;
    // JOYKIND_AUTO is still set when two or more joysticks are reported but neither of the first
    // two qualifies; it is wired like 2axis.
    case JOYKIND_AUTO:
    case JOYKIND_2AXIS:
        MAPPER_AddBindGroup(new CStickBindGroup(0, 0));
        // With fewer than two host joysticks the second group is a placeholder, and emulated stick
        // 1 is not enabled by it.
        MAPPER_AddBindGroup(new CStickBindGroup(1, 1, host_joystick_count < 2));
        return;
    }
}

void MAPPER_PollJoysticks()
{
    // The call is virtual, so each kind of group does its own wiring after polling its host
    // joystick.
    for (CStickBindGroup* group : polled_groups)
        group->TransferJoystickState();
}

// Sets the group up as a two-axis, two-button stick. Subclasses call UseFourAxes afterwards to
// widen it, which relies on the host joystick having been opened and counted here.
CStickBindGroup::CStickBindGroup(uint64_t host_stick, uint64_t emulated_stick, bool placeholder)
    : m_host_stick(host_stick)
    , m_emulated_stick(emulated_stick)
    , m_placeholder(placeholder)
{
    // Named after the emulated stick, not the host one, so saved binds follow the stick the
    // machine sees.
    std::snprintf(m_prefix, sizeof(m_prefix), "stick_%d", int(emulated_stick));
    if (placeholder) {
        // Zero counts give the lists no valid index, and the early return keeps the placeholder
        // from enabling a stick, opening a joystick or being polled.
        m_emulated_axes = m_emulated_buttons = m_wrap = 0;
        return;
    }
    // Enabled before the host joystick is tried, so the emulated stick exists even when that
    // joystick is missing.
    GAMEPORT_SetStickEnabled(uint32_t(emulated_stick), true);
    HostJoysticks& host = HOST_Joysticks();
    m_stick = host.Open(int(host_stick));
    if (m_stick) {
        // SDL reports errors as negative counts; without the clamp the cast to unsigned would make
        // them huge.
        m_host_axes = uint64_t(std::max(host.Axes(m_stick), 0));
        m_host_buttons = uint64_t(std::max(host.Buttons(m_stick), 0));
        m_host_hats = uint64_t(std::max(host.Hats(m_stick), 0));
        // m_wrap is the number of button lists in use. With wrapping on, a 12-button joystick
        // shares 2 lists, so host button 5 lands on list 1; with wrapping off it has 12 lists and
        // button 5 keeps list 5. The cap keeps every index inside m_buttons.
        m_wrap = std::min(
            gameport_button_wrap ? m_emulated_buttons : m_host_buttons, MAX_BUTTON_LISTS);
        m_button_limit = gameport_button_wrap && m_host_buttons > 16 ? 16 : m_host_buttons;
        // The smaller of the two counts, so polling neither reads an axis the joystick lacks nor
        // indexes past the emulated ones.
        m_axis_limit = std::min(m_emulated_axes, m_host_axes);
        m_hat_limit = std::min(m_emulated_hats, m_host_hats);
        CONSOLE_PrintLine("Using joystick %s with %d axes, %d buttons and %d hat(s)",
            host.Name(int(host_stick)), int(m_host_axes), int(m_host_buttons), int(m_host_hats));
    } else {
        // Without a host joystick the emulated count still lets BindFromConfig accept button binds
        // from the file.
        m_wrap = m_emulated_buttons;
    }
    if (polled_groups.size() < MAX_POLLED_GROUPS)
        polled_groups.push_back(this);
}

void CStickBindGroup::UseFourAxes(uint64_t buttons, uint64_t hats)
{
    m_emulated_axes = 4;
    m_emulated_buttons = buttons;
    m_emulated_hats = hats;
    // With wrapping off and a joystick present, m_wrap keeps the host's button count set by the
    // constructor.
    if (gameport_button_wrap || !m_stick)
        m_wrap = buttons;
    // The constructor worked these limits out for two axes and no hat, so they are derived again.
    m_axis_limit = std::min<uint64_t>(4, m_host_axes);
    // At most one hat is polled, because m_hats has lists for hat 0 only.
    m_hat_limit = hats && m_host_hats ? 1 : 0;
    // The group added for stick 1 is a placeholder that enables nothing, so the second game port
    // stick is switched on here.
    GAMEPORT_SetStickEnabled(1, true);
}

CStickBindGroup::~CStickBindGroup()
{
    // Taken off first, so MAPPER_PollJoysticks cannot call into a destroyed group.
    polled_groups.erase(
        std::remove(polled_groups.begin(), polled_groups.end(), this), polled_groups.end());
    auto empty = [](CBindList& list) {
        while (!list.empty())
            delete list.front(); // takes itself off the list
    };
    // The binds point back to this group and sit in its lists, so they are deleted while both
    // still exist.
    for (CBindList* lists : {m_positive, m_negative, m_hats})
        for (size_t i = 0; i < 4; ++i)
            empty(lists[i]);
    for (CBindList& list : m_buttons)
        empty(list);
    if (m_stick)
        HOST_Joysticks().Close(m_stick);
}

const char* CStickBindGroup::DisplayPrefix() const
{
    return m_stick ? HOST_Joysticks().Name(int(m_host_stick)) : "[missing joystick]";
}

// "stick_0 axis 1 0", "stick_0 button 3", "stick_0 hat 0 4". Numbers that
// are negative or beyond what the group has make no bind.
CBind* CStickBindGroup::BindFromConfig(char*& cursor)
{
    const char* word = UTIL_TakeWord(cursor);
    const size_t prefix_length = std::strlen(m_prefix);
    // The null test comes before strlen, and a placeholder takes no binds even when the prefix is
    // its own.
    if (m_placeholder || !word || std::strlen(word) < prefix_length
        || !UTIL_StartsWithIgnoreCase(word, m_prefix))
        return nullptr;
    const char* kind = UTIL_TakeWord(cursor);
    if (!kind)
        return nullptr;
    if (UTIL_EqualsIgnoreCase(kind, "axis")) {
        const int32_t axis = UTIL_ParseDecimal(UTIL_TakeWord(cursor));
        const int32_t direction = UTIL_ParseDecimal(UTIL_TakeWord(cursor));
        // m_emulated_axes never exceeds MAX_AXES, so an axis that passes is a valid list index.
        if (axis < 0 || uint64_t(axis) >= m_emulated_axes)
            return nullptr;
        CBindList* list = direction > 0 ? &m_positive[axis] : &m_negative[axis];
        return new CJAxisBind(list, this, uint64_t(axis), direction > 0);
    }
    if (UTIL_EqualsIgnoreCase(kind, "button")) {
        const int32_t button = UTIL_ParseDecimal(UTIL_TakeWord(cursor));
        // The limit is the list count, not the host's button count: with m_wrap at 2, "stick_0
        // button 3" makes no bind.
        if (button < 0 || uint64_t(button) >= m_wrap)
            return nullptr;
        return new CJButtonBind(&m_buttons[button], this, uint64_t(button));
    }
    if (UTIL_EqualsIgnoreCase(kind, "hat")) {
        const int32_t hat = UTIL_ParseDecimal(UTIL_TakeWord(cursor));
        const int32_t value = UTIL_ParseDecimal(UTIL_TakeWord(cursor));
        // The file holds the SDL bit, the list needs its index: 4 becomes 2, down. A value with
        // several bits is reduced to its first direction.
        const int direction = value < 0 ? -1 : FirstHatDirection(value);
        if (hat != 0 || direction < 0)
            return nullptr;
        return new CJHatBind(&m_hats[direction], this, 0, HAT_BITS[direction]);
    }
    return nullptr;
}

bool CStickBindGroup::OwnEvent(const SDL_Event& event) const
{
    // A placeholder carries a host stick number too, and without this test it would claim that
    // joystick's events.
    if (m_placeholder)
        return false;
    switch (event.type) {
    case SDL_JOYAXISMOTION:
        return event.jaxis.which == m_host_stick;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        return event.jbutton.which == m_host_stick;
    case SDL_JOYHATMOTION:
        return event.jhat.which == m_host_stick;
    default:
        return false;
    }
}

CBind* CStickBindGroup::BindFromHostEvent(const SDL_Event& event)
{
    if (!OwnEvent(event))
        return nullptr;
    if (event.type == SDL_JOYAXISMOTION) {
        const uint64_t axis = event.jaxis.axis;
        const int value = event.jaxis.value;
        // Small movements and noise make no bind: 24999 is ignored, 25000 and -25000 are taken.
        // The axis test also guards the list index.
        if (axis >= m_emulated_axes || (value < BIND_THRESHOLD && value > -BIND_THRESHOLD))
            return nullptr;
        CBindList* list = value > 0 ? &m_positive[axis] : &m_negative[axis];
        return new CJAxisBind(list, this, axis, value > 0);
    }
    if (event.type == SDL_JOYBUTTONDOWN) {
        // Guards the modulo below against a joystick without buttons.
        if (m_wrap == 0)
            return nullptr;
        // Folded as in PollHostJoystick, so the new bind goes on the list that this host button
        // will fire.
        const uint64_t button = event.jbutton.button % m_wrap;
        return new CJButtonBind(&m_buttons[button], this, button);
    }
    if (event.type == SDL_JOYHATMOTION && event.jhat.hat == 0) {
        // A hat returning to centre reports 0, which yields -1 and no bind.
        const int direction = FirstHatDirection(event.jhat.value & 15);
        if (direction >= 0)
            return new CJHatBind(&m_hats[direction], this, 0, HAT_BITS[direction]);
    }
    return nullptr;
}

// The editor's direct mode: host joystick events go to the game port as they are.
bool CStickBindGroup::HandleHostEvent(const SDL_Event& event)
{
    if (!OwnEvent(event))
        return false;
    const auto stick = uint32_t(m_emulated_stick);
    // Bypasses the bind lists and the virtual stick; axes beyond the second are dropped.
    if (event.type == SDL_JOYAXISMOTION) {
        if (event.jaxis.axis == 0)
            GAMEPORT_SetAxisX(stick, MAPPER_StickPosition(event.jaxis.value));
        else if (event.jaxis.axis == 1)
            GAMEPORT_SetAxisY(stick, MAPPER_StickPosition(event.jaxis.value));
    } else if (event.type != SDL_JOYHATMOTION && m_emulated_buttons) {
        // OwnEvent lets through only axis, hat and button events, so what remains here is a button
        // going down or up.
        GAMEPORT_SetButton(stick, uint32_t(event.jbutton.button % m_emulated_buttons),
            event.type == SDL_JOYBUTTONDOWN);
    }
    return false;
}

void CStickBindGroup::PollHostJoystick()
{
    if (!m_stick)
        return;
    HostJoysticks& host = HOST_Joysticks();
    // Host buttons that share a list are merged before comparing. With m_wrap at 2, buttons 1 and
    // 3 both feed list 1, which is released only when both are up.
    bool pressed[MAX_BUTTON_LISTS] = {};
    for (uint64_t b = 0; b < m_button_limit && m_wrap; ++b) {
        if (host.ButtonDown(m_stick, int(b)))
            pressed[b % m_wrap] = true;
    }
    for (uint64_t i = 0; i < m_wrap; ++i) {
        // Buttons act on changes only; a held button does not fire again on each poll.
        if (pressed[i] == m_previous_buttons[i])
            continue;
        if (pressed[i])
            MAPPER_FireMatchingBinds(m_buttons[i], FULL_DEFLECTION, true);
        else
            MAPPER_ReleaseBinds(m_buttons[i], true);
        m_previous_buttons[i] = pressed[i];
    }
    // Axes fire on every poll while deflected: their value changes.
    auto release = [](CBindList& list, bool& held) {
        // The flag limits the release to lists that fired earlier, so a resting axis does not
        // release its binds on every poll.
        if (held) {
            MAPPER_ReleaseBinds(list, false);
            held = false;
        }
    };
    for (uint64_t a = 0; a < m_axis_limit; ++a) {
        const int16_t value = host.Axis(m_stick, int(a));
        // Values from -1 to 1 count as centre and release both directions. A swing from 500 to
        // -500 releases the positive list here before the negative one fires below.
        if (value <= 1)
            release(m_positive[a], m_previous_positive[a]);
        if (value >= -1)
            release(m_negative[a], m_previous_negative[a]);
        if (value > 1) {
            MAPPER_FireMatchingBinds(m_positive[a], value, false);
            m_previous_positive[a] = true;
        } else if (value < -1) {
            // Binds receive the size of the deflection: -500 fires as 500. -32768 would become
            // 32768, past the 16-bit maximum, so it is held to 32767.
            MAPPER_FireMatchingBinds(
                m_negative[a], value == -32768 ? FULL_DEFLECTION : -int64_t(value), false);
            m_previous_negative[a] = true;
        }
    }
    for (uint64_t h = 0; h < m_hat_limit; ++h) {
        const uint8_t value = host.Hat(m_stick, int(h));
        for (int direction = 0; direction < 4; ++direction) {
            const uint8_t bit = HAT_BITS[direction];
            // Compared bit by bit: moving from up (1) to up and right (3) fires only the right
            // list and leaves up held.
            if ((value & bit) == (m_previous_hats[h] & bit))
                continue;
            CBindList& list = m_hats[h * 4 + uint64_t(direction)];
            if (value & bit)
                MAPPER_FireMatchingBinds(list, FULL_DEFLECTION, true);
            else
                MAPPER_ReleaseBinds(list, true);
        }
        // Stored after the loop, since all four comparisons need the previous value.
        m_previous_hats[h] = value;
    }
}

void CStickBindGroup::FoldVirtualButtons(const MapperStickState& stick, bool pressed[]) const
{
    // Only sets entries, so the caller passes a cleared array. With m_wrap at 6, virtual buttons 6
    // and 7 fold onto 0 and 1; a zero m_wrap skips the loop and its modulo.
    for (int i = 0; i < 8 && m_wrap; ++i) {
        if (stick.buttons[i])
            pressed[uint64_t(i) % m_wrap] = true;
    }
}

// Autofire: a held button reads pressed, released, pressed... one poll each.
bool CStickBindGroup::WithAutofire(uint64_t button, bool pressed)
{
    if (!gameport_autofire || !pressed)
        return pressed;
    // Each call advances the count, so a button must pass through here once per poll: count 1
    // reads pressed, 2 released, 3 pressed.
    return (++m_autofire[button] & 1) != 0;
}

void CStickBindGroup::TransferJoystickState()
{
    if (m_placeholder)
        return;
    // Polled first, so that what the fired binds change in the virtual stick reaches the game port
    // in the same pass.
    PollHostJoystick();
    const MapperStickState& stick = mapper_virtual_sticks[m_emulated_stick];
    bool pressed[MAX_BUTTON_LISTS] = {};
    FoldVirtualButtons(stick, pressed);
    const auto emulated = uint32_t(m_emulated_stick);
    for (uint32_t i = 0; i < 2; ++i)
        GAMEPORT_SetButton(emulated, i, WithAutofire(i, pressed[i]));
    GAMEPORT_SetAxisX(emulated, MAPPER_StickPosition(stick.axes[0]));
    GAMEPORT_SetAxisY(emulated, MAPPER_StickPosition(stick.axes[1]));
}

void CStickBindGroup::TransferFourButtons()
{
    bool pressed[MAX_BUTTON_LISTS] = {};
    FoldVirtualButtons(mapper_virtual_sticks[0], pressed);
    // Button 3, for example, goes to stick 1 as its button 1.
    for (uint32_t i = 0; i < 4; ++i)
        GAMEPORT_SetButton(i / 2, i % 2, WithAutofire(i, pressed[i]));
}

void CStickBindGroup::TransferFourAxes(uint64_t axes)
{
    const MapperStickState& stick = mapper_virtual_sticks[0];
    GAMEPORT_SetAxisX(0, MAPPER_StickPosition(stick.axes[0]));
    GAMEPORT_SetAxisY(0, MAPPER_StickPosition(stick.axes[1]));
    GAMEPORT_SetAxisX(1, MAPPER_StickPosition(stick.axes[2]));
    // With three axes stick 1's Y is left alone, because CFCSBindGroup reports its hat there.
    if (axes > 3)
        GAMEPORT_SetAxisY(1, MAPPER_StickPosition(stick.axes[3]));
}

CJAxisBind::CJAxisBind(CBindList* list, const CBindGroup* group, uint64_t axis, bool positive)
    : CBind(list)
    , m_group(group)
    , m_axis(axis)
    , m_positive(positive)
{
}

std::string CJAxisBind::ConfigText() const
{
    char text[64];
    // The last number is the direction as BindFromConfig reads it: 1 positive, 0 negative.
    std::snprintf(text, sizeof(text), "%s axis %d %d", m_group->ConfigPrefix(), int(m_axis),
        m_positive ? 1 : 0);
    return text;
}

std::string CJAxisBind::DisplayText() const
{
    return std::string(m_group->DisplayPrefix()) + " Axis " + std::to_string(m_axis)
        + (m_positive ? "+" : "-");
}

CJButtonBind::CJButtonBind(CBindList* list, const CBindGroup* group, uint64_t button)
    : CBind(list)
    , m_group(group)
    , m_button(button)
{
}

std::string CJButtonBind::ConfigText() const
{
    // This is the folded button number, the list index, which may differ from the number on the
    // host joystick.
    return std::string(m_group->ConfigPrefix()) + " button " + std::to_string(m_button);
}

std::string CJButtonBind::DisplayText() const
{
    return std::string(m_group->DisplayPrefix()) + " Button " + std::to_string(m_button);
}

CJHatBind::CJHatBind(CBindList* list, const CBindGroup* group, uint64_t hat, uint8_t direction)
    : CBind(list)
    , m_group(group)
    , m_hat(hat)
    , m_direction(direction)
{
    // Exactly one bit may be set: 4 & 3 is 0 and passes, 3 & 2 is 2 and is refused, and 0 fails
    // the first test.
    if (FirstHatDirection(direction) < 0 || (direction & (direction - 1)) != 0)
        UTIL_FatalError("MAPPER:JOYSTICK:Invalid hat position");
}

std::string CJHatBind::ConfigText() const
{
    // Writes the SDL bit, not the list index; BindFromConfig converts it back.
    return std::string(m_group->ConfigPrefix()) + " hat " + std::to_string(m_hat) + " "
        + std::to_string(m_direction);
}

std::string CJHatBind::DisplayText() const
{
    // The constructor admits only the four single directions, so the last case can only be left.
    const char* name = m_direction == SDL_HAT_UP ? "up"
        : m_direction == SDL_HAT_RIGHT           ? "right"
        : m_direction == SDL_HAT_DOWN            ? "down"
                                                 : "left";
    return std::string(m_group->DisplayPrefix()) + " Hat " + std::to_string(m_hat) + " " + name;
}
