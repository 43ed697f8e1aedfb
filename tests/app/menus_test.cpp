// The menu pages without a window: what the pages hold, the selection skipping empty list positions,
// the choice keys with type-to-search, numbers kept in range, starting races from the pages and the
// exit question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/cmdline.h"
#include "app/frameloop.h"
#include "app/frameloop_bindings.h"
#include "app/menus.h"
#include "app/settings.h"
#include "content/tracklist.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "platform/input.h"
#include "race/race_fixture.h"
#include "race/riders.h"
#include "render/menu_draw.h"

namespace {

// Saves every global the menus change (settings, lists, control options, startup options, menu
// state and lineup) and puts them back in TearDown, so one test's choices and started races don't
// reach the next.
struct MenusTest : GameRaceTest {
    Settings saved_settings = settings;
    SettingsLists saved_lists = settings_lists;
    ControlOptions saved_controls = control_options;
    StartupOptions saved_options = startup_options;
    MenuState saved_menu = menu;
    // A plain array can't be copied in its initializer, so SetUp fills it with std::copy after the
    // base SetUp.
    int saved_lineup[MAX_RIDERS];
    void SetUp() override
    {
        GameRaceTest::SetUp();
        std::copy(lineup, lineup + MAX_RIDERS, saved_lineup);
        startup_options = StartupOptions{};
        frame_loop = FrameLoop{};
        menu = MenuState{};
        // The chooser test below expects exactly three tracks in this list.
        track_list_build(0);
        bindings_reset_defaults();
        // Builds the skin lists that the bike-setup choosers and a started rider's identity index
        // into.
        settings_lists_build_skins();
    }
    void TearDown() override
    {
        settings = saved_settings;
        settings_lists = saved_lists;
        control_options = saved_controls;
        startup_options = saved_options;
        menu = saved_menu;
        std::copy(saved_lineup, saved_lineup + MAX_RIDERS, lineup);
        frame_loop = FrameLoop{};
        // Frees what SetUp built before the base fixture tears the race down.
        track_list_free();
        bindings_release();
        GameRaceTest::TearDown();
    }
    static void keys(std::initializer_list<const char*> names)
    {
        // Names go through padl_key_code, so keys({"down"}) sends the same code a Down key press
        // would.
        for (const char* n : names) menu_key(padl_key_code(n));
    }
    static void type(const char* text)
    {
        // Each character is sent as its own key code.
        for (const char* c = text; *c; c++) menu_key(*c);
    }
    // The selected row's label and value as the page shows them.
    static MenuRow selected_row()
    {
        MenuView v;
        menu_view(frame_loop.menu_state, &v);
        // .at throws if the selection lies past the rows, rather than reading beyond them.
        return v.rows.at(size_t(v.selected));
    }
    // Selects the row labelled label on the open page.
    static void select(const std::string& label)
    {
        MenuView v;
        menu_view(frame_loop.menu_state, &v);
        for (size_t i = 0; i < v.rows.size(); i++)
            if (v.rows[i].label == label) menu.selected = int(i);
        ASSERT_EQ(selected_row().label, label);
    }
};

TEST_F(MenusTest, TheMainMenuLeadsToEveryPageAndBack)
{
    menu_open(MENU_MAIN);
    const struct {
        const char* item;
        int page;
    } pages[] = {{"New Race", MENU_NEW_RACE},        {"Playback Race", MENU_PLAYBACK},   {"Points Series", MENU_SERIES_LIST},
                 {"Time Trial", MENU_TIME_TRIAL},     {"Multiplayer", MENU_MULTIPLAYER}, {"Bike Setup", MENU_BIKE_SETUP},
                 {"Graphics/Sound Setup", MENU_GRAPHICS}, {"Customize Controls", MENU_CONTROLS}, {"Quit", MENU_EXIT}};
    for (const auto& p : pages) {
        menu_open(MENU_MAIN);
        select(p.item);
        // 13, the carriage-return code, activates the selected row. On each page reached from
        // here, row 0 is a "Back to" row, so the second 13 returns to the main menu.
        menu_key(13);
        EXPECT_EQ(frame_loop.menu_state, p.page) << p.item;
        EXPECT_EQ(menu.selected, 0) << p.item;
        MenuView v;
        menu_view(p.page, &v);
        // The exit page is the quit question, with no Back row to press.
        if (p.page != MENU_EXIT) {
            EXPECT_EQ(v.rows.at(0).label.rfind("Back to", 0), 0u) << p.item;
            menu_key(13);
            EXPECT_EQ(frame_loop.menu_state, MENU_MAIN) << p.item;
        }
    }
    // The bike setup pages show every setting with its value.
    MenuView v;
    menu_view(MENU_SUSPENSION, &v);
    EXPECT_EQ(v.rows.size(), 21u);
    EXPECT_EQ(v.rows[1].label, "Countershaft Sprocket");
    EXPECT_NE(v.rows[1].value.find("teeth"), std::string::npos);
    menu_view(MENU_CONTROLS, &v);
    EXPECT_EQ(v.rows.size(), 21u);
}

TEST_F(MenusTest, TheSelectionSkipsEmptyListPositions)
{
    // Three tracks on the first list page: Cancel, (no Prev Page), the tracks, 17 empty places and no
    // Next Page.
    ASSERT_EQ(track_list.size(), 3u);
    menu_open(MENU_NEW_RACE);
    select("Track");
    menu_key(13);
    ASSERT_EQ(frame_loop.menu_state, MENU_CHOOSER);
    // Starts at Cancel (row 0), with row 1 the empty Prev Page place.
    menu.selected = 0;
    // Down from Cancel jumps over the Prev Page place to the first track.
    keys({"down"});
    EXPECT_EQ(selected_row().label, track_list[0].long_name);   // Prev Page skipped
    // Four downs from track 0 go to track 1, then track 2, and then stay there. The empty places
    // below are skipped and the selection does not wrap.
    keys({"down", "down", "down", "down"});
    EXPECT_EQ(selected_row().label, track_list[2].long_name);   // the rest of the page is empty
    // Going back up reaches track 1, then track 0, then Cancel, skipping Prev Page again.
    keys({"up", "up", "up"});
    EXPECT_EQ(selected_row().label, "Cancel");
    // Choosing a track returns to New Race with it.
    keys({"down", "down"});
    // Two downs from Cancel land on track 1, so Enter stores that track's directory in
    // settings.track.
    menu_key(13);
    EXPECT_EQ(frame_loop.menu_state, MENU_NEW_RACE);
    EXPECT_STREQ(settings.track, track_list[1].directory);
}

TEST_F(MenusTest, ChoicesCycleAndSearchAndNumbersStayInRange)
{
    menu_open(MENU_NEW_RACE);
    select("Gate 1");
    settings.slots[0] = SLOT_EMPTY;
    // From Empty, right gives Human. Left twice goes back past Empty and wraps to the last choice.
    keys({"right"});
    EXPECT_EQ(selected_row().value, "Human");
    keys({"left", "left"});
    EXPECT_EQ(selected_row().value, "Robot (4 stroke)");   // wraps round
    // Typing finds the next name holding the text (staying while the current one does); Tab goes on
    // to the next one, wrapping.
    keys({"right"});
    ASSERT_EQ(selected_row().value, "Empty");
    // 8, the backspace code, is pressed before the search text is typed.
    menu_key(8);
    // Lowercase "robot" still finds "Robot", so the match ignores case.
    type("robot");
    std::string first = selected_row().value;
    EXPECT_EQ(first, "Robot");
    // 9 (Tab) moves to the next name holding the text: Robot (2 stroke), then Robot (4 stroke),
    // then round to Robot.
    menu_key(9);
    EXPECT_EQ(selected_row().value, "Robot (2 stroke)");
    menu_key(9);
    menu_key(9);
    EXPECT_EQ(selected_row().value, "Robot");

    select("Laps");
    settings.laps = 49;
    // 49 plus three steps stops at 50, and 1 minus two steps stops at 0.
    keys({"right", "right", "right"});
    EXPECT_EQ(settings.laps, 50);
    settings.laps = 1;
    keys({"left", "left"});
    EXPECT_EQ(settings.laps, 0);
}

TEST_F(MenusTest, TypingOnTheBikeFindsTheModelsThatHoldTheText)
{
    snprintf(settings.bike, sizeof settings.bike, "%s", "crf250(2017)");
    // The paint starts non-zero so the check below shows that changing the model resets it.
    settings.bike_texture = 2;
    menu_open(MENU_BIKE_SETUP);
    select("Bike");
    // Typing on the Bike row changes the model itself.
    type("yz");
    std::string first = settings.bike;
    ASSERT_NE(first.find("yz"), std::string::npos) << first;
    // The graphics list now offers the new model's paints, from its default.
    EXPECT_EQ(settings.bike_texture, 0);
    // A model's paint files are named "@" plus the name before its bracket plus "-", for example
    // "crf250" for "crf250(2017)".
    std::string paint = first.substr(0, first.find('('));
    ASSERT_GE(settings_lists.bike_files.size(), 2u);
    EXPECT_EQ(settings_lists.bike_files[1].rfind("@" + paint + "-", 0), 0u) << settings_lists.bike_files[1];
    // Tab visits every "yz" model once and comes back round.
    std::vector<std::string> seen = {first};
    // k == 0 lets the first Tab run even though seen.back() starts equal to first. The limit of 40
    // ends the loop if Tab never comes back round.
    for (int k = 0; k < 40 && (k == 0 || seen.back() != first); k++) {
        menu_key(9);
        seen.push_back(settings.bike);
        EXPECT_NE(seen.back().find("yz"), std::string::npos) << seen.back();
    }
    EXPECT_EQ(seen.back(), first);
    EXPECT_GT(seen.size(), 2u) << "more than one model holds yz";
    // Typing on with a text no model holds leaves the bike as it is.
    type("qq");
    EXPECT_EQ(settings.bike, first);
}

TEST_F(MenusTest, ThePlayerRidesWithTheConfiguredNameNumberAndGear)
{
    ASSERT_GE(settings_lists.rider_textures.size(), 3u) << "generated riding gear";
    ASSERT_GE(settings_lists.head_textures.size(), 2u);
    ASSERT_GE(settings_lists.wheel_textures.size(), 2u);
    snprintf(settings.bike, sizeof settings.bike, "%s", "kx250f(2017)");
    // The list is rebuilt after the bike changes so bike_files hold kx250f paints, which the last
    // check below relies on.
    settings_lists_build_bike_textures();
    menu_open(MENU_BIKE_SETUP);
    // Riding Gear opens its chooser; the chosen entry becomes the setting.
    select("Riding Gear");
    menu_key(13);
    ASSERT_EQ(frame_loop.menu_state, MENU_CHOOSER);
    MenuView v;
    menu_view(MENU_CHOOSER, &v);
    EXPECT_EQ(v.title, "Choose Riding Gear");
    // The chooser's rows are labelled with the list's entries, so this row maps to index 2.
    select(settings_lists.rider_textures[2]);
    menu_key(13);
    EXPECT_EQ(frame_loop.menu_state, MENU_BIKE_SETUP);
    EXPECT_EQ(settings.rider_texture, 2);
    settings.head_texture = 1;
    settings.bike_texture = 1;
    settings.wheel_texture = 1;
    snprintf(settings.name, sizeof settings.name, "Ada Lovelace");
    snprintf(settings.number, sizeof settings.number, "77");

    snprintf(settings.track, sizeof settings.track, "testpad");
    // Only slot 3 rides, so rider_table[3] is the player.
    for (int& slot : settings.slots) slot = SLOT_EMPTY;
    settings.slots[3] = SLOT_HUMAN;
    menu_open(MENU_NEW_RACE);
    select("Start");
    menu_key(13);
    const Rider& r = rider_table[3];
    ASSERT_NE(r.bike, nullptr);
    EXPECT_STREQ(r.identity.name, "Ada Lovelace");
    EXPECT_STREQ(r.identity.number, "77");
    EXPECT_STREQ(r.bike->number, "77");
    EXPECT_STREQ(r.identity.bike, "kx250f(2017)");
    // The identity holds the file names at the chosen index of each list, not the indices
    // themselves.
    EXPECT_EQ(r.identity.rider_texture, settings_lists.rider_files[2]);
    EXPECT_EQ(r.identity.head_texture, settings_lists.head_files[1]);
    EXPECT_EQ(r.identity.bike_texture, settings_lists.bike_files[1]);
    EXPECT_EQ(r.identity.wheel_texture, settings_lists.wheel_files[1]);
    EXPECT_EQ(std::string(r.identity.bike_texture).rfind("@kx250f-", 0), 0u) << r.identity.bike_texture;
}

TEST_F(MenusTest, SuspensionValuesShowTheirUnitsAndAxesTheirDirection)
{
    settings.setup = setup_defaults();
    menu_open(MENU_SUSPENSION);
    const struct {
        const char* label;
        const char* unit;
    } cases[] = {{"Countershaft Sprocket", " teeth"}, {"Rear Sprocket", " teeth"}, {"Fork Spring Rate", " kg/mm"},
                 {"Shock Spring Rate", " kg/mm"},     {"Fork Preload", " mm"},     {"Fork Oil Level", " mm"}};
    for (const auto& c : cases) {
        select(c.label);
        std::string value = selected_row().value;
        ASSERT_GT(value.size(), strlen(c.unit)) << c.label;
        EXPECT_EQ(value.substr(value.size() - strlen(c.unit)), c.unit) << c.label;
        EXPECT_GT(atof(value.c_str()), 0) << c.label << ": " << value;
    }
    // A stiffer fork spring reads as a higher rate.
    select("Fork Spring Rate");
    double soft = atof(selected_row().value.c_str());
    // Three steps right on a spring rate give a higher number.
    keys({"right", "right", "right"});
    EXPECT_GT(atof(selected_row().value.c_str()), soft);

    // An axis binding says which way it moves the control.
    menu_open(MENU_CONTROLS);
    select("Throttle");
    Binding& throttle = *std::find_if(rider_controls, rider_controls + RIDER_CONTROLS,
                                      [](const Binding& b) { return strcmp(b.label, "Throttle") == 0; });
    Binding saved = throttle;
    AxisHandle* fake_axis = reinterpret_cast<AxisHandle*>(&throttle);   // only tested for null
    throttle.axis = fake_axis;
    snprintf(throttle.name, sizeof throttle.name, "Pad.axis[1]");
    // With low at 0, the sign of high sets the direction shown: -1 reads Negative and 1 reads
    // Positive.
    throttle.low = 0;
    throttle.high = -1;
    EXPECT_EQ(selected_row().value, "Pad.axis[1] (Negative)");
    throttle.high = 1;
    EXPECT_EQ(selected_row().value, "Pad.axis[1] (Positive)");
    // Restored before TearDown's bindings_release, so the fake handle is gone by then.
    throttle = saved;
}

TEST_F(MenusTest, StartRunsTheRaceWithTheMenusClosedAndRotatesTheLineup)
{
    snprintf(settings.track, sizeof settings.track, "testpad");
    for (int& s : settings.slots) s = SLOT_EMPTY;
    // The last gate is human and the one before it is a robot.
    settings.slots[19] = SLOT_HUMAN;
    settings.slots[18] = SLOT_ROBOT;
    settings.laps = 1;
    // With rotation on, Start shifts each slot one gate up, so 19 moves to 20 and 18 to 19.
    startup_options.rotate_lineup = 1;
    menu_open(MENU_NEW_RACE);
    select("Start");
    menu_key(13);
    // Start closes the menus and builds the riders from the slots as they were before rotating.
    EXPECT_EQ(frame_loop.menu_state, MENU_NONE);
    ASSERT_NE(rider_table[19].bike, nullptr);
    EXPECT_EQ(rider_table[19].kind, RIDER_HUMAN);
    EXPECT_EQ(rider_table[18].kind, RIDER_ROBOT);
    // The next Start moves the field one gate on.
    EXPECT_EQ(settings.slots[20], SLOT_HUMAN);
    EXPECT_EQ(settings.slots[19], SLOT_ROBOT);

    // The time trial's Start: the player alone.
    menu_open(MENU_TIME_TRIAL);
    select("Start");
    menu_key(13);
    EXPECT_EQ(frame_loop.menu_state, MENU_NONE);
    EXPECT_TRUE(race.time_trial_mode);
    EXPECT_EQ(riders_count(), 1);
}

TEST_F(MenusTest, PageUpAndDownStepTheServerThroughTheHistory)
{
    snprintf(settings.server_history[0], sizeof settings.server_history[0], "127.0.0.1:19800");
    snprintf(settings.server_history[1], sizeof settings.server_history[1], "race.example:19801");
    menu_open(MENU_MULTIPLAYER);
    select("Server");
    // Page up steps to history[0] and then history[1]. Page down goes back one.
    keys({"page up"});
    EXPECT_STREQ(settings.server_name, "127.0.0.1:19800");
    keys({"page up"});
    EXPECT_STREQ(settings.server_name, "race.example:19801");
    keys({"page down"});
    EXPECT_STREQ(settings.server_name, "127.0.0.1:19800");
    // Typing edits the address.
    type("9");
    EXPECT_STREQ(settings.server_name, "127.0.0.1:198009");
}

TEST_F(MenusTest, AnyKeyOnTheExitQuestionQuits)
{
    menu_open(MENU_EXIT);
    MenuView v;
    menu_view(MENU_EXIT, &v);
    ASSERT_FALSE(v.notes.empty());
    EXPECT_EQ(v.notes[0], "Press any key to exit or ESC to keep playing");
    EXPECT_FALSE(frame_loop.quit_requested);
    // Any key, here 'x', asks the frame loop to quit.
    menu_key('x');
    EXPECT_TRUE(frame_loop.quit_requested);
}

}  // namespace
