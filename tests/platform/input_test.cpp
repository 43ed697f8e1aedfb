// Key names and codes, the event queue, and controllers through SDL's virtual joysticks (no display).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "platform/input.h"

namespace {

TEST(InputNames, NamesGiveTheirCodes)
{
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {
        {"X", 0x102D},          {"x", 0x102D},           {"right ctrl", 0x111D}, {"Right_Ctrl", 0x111D},
        {"RIGHT CTRL", 0x111D}, {"0x1d", 0x101D},        {"0x200", -1},          {" x", -1},
        {"Close", INPUT_CLOSE}, {"Mouse Left", INPUT_MOUSE_LEFT},                {"Keypad Enter", 0x111C},
        {"esc", 0x1001},        {"page up", 0x1149},     {"pause", 0x1045},      {"\\", 0x102B},
        {"no such key", -1},    {"", -1},                {"Joystick1 button 3", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(padl_key_code(c.name), c.code) << "'" << c.name << "'";
}

TEST(InputNames, EveryKeyNameNamesItsCodeAgain)
{
    for (int32_t s = 0; s < 0x200; s++) {
        const char* name = padl_key_name(INPUT_KEY_BASE + s);
        ASSERT_NE(name, nullptr);
        int32_t back = padl_key_code(name);
        // Several scan codes may share a name: the lookup gives the first, which names the same text.
        EXPECT_STREQ(padl_key_name(back), name) << std::hex << s;
    }
    EXPECT_STREQ(padl_key_name(0x1000 + 0x1FF), "0x1ff");
    EXPECT_EQ(padl_key_name('a'), nullptr);
}

TEST(InputQueue, HoldsTwoHundredFiftySixInArrivalOrderAndDropsTheRest)
{
    padl_input_reset_queue();
    for (int i = 0; i < INPUT_QUEUE_SIZE + 1; i++) padl_queue_event(0x1000 + (i % 0x200), i % 2 == 0, uint32_t(i));
    InputEvent e;
    for (int i = 0; i < INPUT_QUEUE_SIZE; i++) {
        ASSERT_TRUE(padl_next_event(&e));
        EXPECT_EQ(e.code, 0x1000 + i);
        EXPECT_EQ(e.pressed, i % 2 == 0);
        EXPECT_EQ(e.time_ms, uint32_t(i));
    }
    EXPECT_FALSE(padl_next_event(&e));
}

TEST(InputQueue, UntilTakesOnlyEventsStampedByThen)
{
    padl_input_reset_queue();
    padl_queue_event(0x1010, true, 0xFFFFFFF0u);   // just before the millisecond counter wraps
    padl_queue_event(0x1011, true, 5);
    InputEvent e;
    EXPECT_TRUE(padl_next_event_until(0xFFFFFFF8u, &e));
    EXPECT_EQ(e.code, 0x1010);
    EXPECT_FALSE(padl_next_event_until(4, &e));
    EXPECT_TRUE(padl_next_event_until(5, &e));
    EXPECT_EQ(e.code, 0x1011);
}

// A controller plugged in, read, pulled out and plugged in again, through SDL's virtual joysticks.
TEST(InputControllers, HotPlugKeepsTheNameAndPulledAxesReadZero)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    padl_input_devices_open(true);
    const char* name = SDL_JoystickNameForIndex(index);
    std::string device;
    for (const char* p = name; *p; p++)
        if (*p != ' ' && *p != '.') device.push_back(*p);

    const char* const* axes = padl_axis_names();
    ASSERT_NE(axes[0], nullptr);
    EXPECT_EQ(std::string(axes[0]), device + " axis 0");
    AxisHandle* h = padl_axis_open((device + ".axis[1]").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(padl_axis_open((device + " axis 2").c_str()), nullptr);   // two axes only
    SDL_Joystick* j = SDL_JoystickOpen(index);
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    EXPECT_EQ(padl_axis_read(h), -32767);

    int32_t code = padl_key_code((device + " button 3").c_str());
    ASSERT_GT(code, 0xFFFF);
    EXPECT_EQ(padl_key_code((device + ".key[3]").c_str()), code);
    EXPECT_EQ(std::string(padl_key_name(code)), device + " button 3");
    EXPECT_EQ(padl_key_code((device + " button 4").c_str()), -1);
    padl_input_reset_queue();
    SDL_JoystickSetVirtualButton(j, 3, 1);
    InputEvent e;
    ASSERT_TRUE(padl_next_event(&e));   // polled because the button is bound
    EXPECT_EQ(e.code, code);
    EXPECT_TRUE(e.pressed);

    // Pulled out with the button held: the button is let go and the axis reads 0.
    SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
    padl_input_joystick_removed(id);
    ASSERT_TRUE(padl_next_event(&e));
    EXPECT_EQ(e.code, code);
    EXPECT_FALSE(e.pressed);
    EXPECT_EQ(padl_axis_read(h), 0);

    // Back again: same name, same code, the open handle reads it.
    index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(index, 0);
    padl_input_joystick_added(index);
    j = SDL_JoystickOpen(index);
    SDL_JoystickSetVirtualAxis(j, 1, 1234);
    EXPECT_EQ(padl_axis_read(h), 1234);
    EXPECT_EQ(padl_key_code((device + " button 3").c_str()), code);
    // Still one device of two axes, and its standard view ("Gamepad", six axes): nothing made anew.
    int names = 0;
    for (const char* const* n = padl_axis_names(); *n; n++) names++;
    EXPECT_EQ(names, 2 + 6);
    EXPECT_EQ(std::string(padl_axis_names()[7]), "Gamepad axis 5");

    padl_axis_close(h);
    SDL_JoystickClose(j);
    padl_input_devices_close();
    SDL_JoystickDetachVirtual(index);
    SDL_Quit();
}

}  // namespace
