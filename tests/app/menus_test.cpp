// The menu pages without a window: what the pages hold, the selection skipping empty list positions,
// the choice keys with type-to-search, numbers kept in range, starting races from the pages and the
// exit question.
#include <gtest/gtest.h>

#include <string>

#include "app/cmdline.h"
#include "app/frameloop.h"
#include "app/frameloop_bindings.h"
#include "app/menus.h"
#include "app/settings.h"
#include "content/tracklist.h"
#include "platform/input.h"
#include "race/race_fixture.h"
#include "race/riders.h"
#include "render/menu_draw.h"

namespace {

struct MenusTest : GameRaceTest {
    Settings saved_settings = settings;
    StartupOptions saved_options = startup_options;
    MenuState saved_menu = menu;
    int saved_lineup[MAX_RIDERS];
    void SetUp() override
    {
        GameRaceTest::SetUp();
        std::copy(lineup, lineup + MAX_RIDERS, saved_lineup);
        startup_options = StartupOptions{};
        frame_loop = FrameLoop{};
        menu = MenuState{};
        track_list_build(0);
        bindings_reset_defaults();
    }
    void TearDown() override
    {
        settings = saved_settings;
        startup_options = saved_options;
        menu = saved_menu;
        std::copy(saved_lineup, saved_lineup + MAX_RIDERS, lineup);
        frame_loop = FrameLoop{};
        track_list_free();
        bindings_release();
        GameRaceTest::TearDown();
    }
    static void keys(std::initializer_list<const char*> names)
    {
        for (const char* n : names) menu_key(padl_key_code(n));
    }
    static void type(const char* text)
    {
        for (const char* c = text; *c; c++) menu_key(*c);
    }
    // The selected row's label and value as the page shows them.
    static MenuRow selected_row()
    {
        MenuView v;
        menu_view(frame_loop.menu_state, &v);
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
        menu_key(13);
        EXPECT_EQ(frame_loop.menu_state, p.page) << p.item;
        EXPECT_EQ(menu.selected, 0) << p.item;
        MenuView v;
        menu_view(p.page, &v);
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
    menu.selected = 0;
    keys({"down"});
    EXPECT_EQ(selected_row().label, track_list[0].long_name);   // Prev Page skipped
    keys({"down", "down", "down", "down"});
    EXPECT_EQ(selected_row().label, track_list[2].long_name);   // the rest of the page is empty
    keys({"up", "up", "up"});
    EXPECT_EQ(selected_row().label, "Cancel");
    // Choosing a track returns to New Race with it.
    keys({"down", "down"});
    menu_key(13);
    EXPECT_EQ(frame_loop.menu_state, MENU_NEW_RACE);
    EXPECT_STREQ(settings.track, track_list[1].directory);
}

TEST_F(MenusTest, ChoicesCycleAndSearchAndNumbersStayInRange)
{
    menu_open(MENU_NEW_RACE);
    select("Gate 1");
    settings.slots[0] = SLOT_EMPTY;
    keys({"right"});
    EXPECT_EQ(selected_row().value, "Human");
    keys({"left", "left"});
    EXPECT_EQ(selected_row().value, "Robot (4 stroke)");   // wraps round
    // Typing finds the next name holding the text (staying while the current one does); Tab goes on
    // to the next one, wrapping.
    keys({"right"});
    ASSERT_EQ(selected_row().value, "Empty");
    menu_key(8);
    type("robot");
    std::string first = selected_row().value;
    EXPECT_EQ(first, "Robot");
    menu_key(9);
    EXPECT_EQ(selected_row().value, "Robot (2 stroke)");
    menu_key(9);
    menu_key(9);
    EXPECT_EQ(selected_row().value, "Robot");

    select("Laps");
    settings.laps = 49;
    keys({"right", "right", "right"});
    EXPECT_EQ(settings.laps, 50);
    settings.laps = 1;
    keys({"left", "left"});
    EXPECT_EQ(settings.laps, 0);
}

TEST_F(MenusTest, StartRunsTheRaceWithTheMenusClosedAndRotatesTheLineup)
{
    snprintf(settings.track, sizeof settings.track, "testpad");
    for (int& s : settings.slots) s = SLOT_EMPTY;
    settings.slots[19] = SLOT_HUMAN;
    settings.slots[18] = SLOT_ROBOT;
    settings.laps = 1;
    startup_options.rotate_lineup = 1;
    menu_open(MENU_NEW_RACE);
    select("Start");
    menu_key(13);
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
    menu_key('x');
    EXPECT_TRUE(frame_loop.quit_requested);
}

}  // namespace
