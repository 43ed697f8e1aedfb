// The menu pages over the title screen or the frozen race: the main menu, New Race, the list chooser,
// Playback Race, Points Series, Time Trial, the bike setup pages, Customize Controls, the graphics
// pages, Multiplayer and the exit question. Each page is a list of items (buttons, settings, list
// entries); the frame loop hands the open page every key and draws it each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/text_entry.h"

struct RaceStart;
struct SettingRecord;
struct MenuView;

enum MenuPageNumber {
    MENU_MAIN = 0,
    MENU_NEW_RACE = 1,
    MENU_CHOOSER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES_LIST = 4,
    MENU_SERIES = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_ADVANCED_GRAPHICS = 12,
    MENU_MULTIPLAYER = 13,
    MENU_EXIT = 18,
};

enum MenuItemKind {
    MENU_BUTTON,      // runs its action
    MENU_SETTING,     // a setting of the configuration (choice, number, text or binding)
    MENU_ENTRY,       // a list entry (track, demo, series ...): runs its action with its index
    MENU_PREV_PAGE,   // the list's previous page (skipped on the first page)
    MENU_NEXT_PAGE,   // the list's next page (skipped on the last page)
    MENU_EMPTY,       // a list position without an entry (skipped)
};

enum MenuAction {
    ACT_NONE,
    ACT_PAGE,             // arg: the page to open
    ACT_NEW_RACE,
    ACT_TIME_TRIAL,
    ACT_CHOOSE_TRACK,     // opens the chooser over the tracks
    ACT_CHOOSE_BIKE,
    ACT_CHOOSE_SKIN,      // opens the chooser over a gear or graphics setting's list (MenuState::chooser_setting)
    ACT_CHOSEN,           // arg: the chooser's entry index
    ACT_CHOOSER_CANCEL,
    ACT_PLAY_DEMO,        // arg: demo index
    ACT_OPEN_SERIES,      // arg: series index
    ACT_SERIES_ENTER,
    ACT_SERIES_PRACTICE,
    ACT_SERIES_RESET,
    ACT_GRAPHICS_PRESET,  // arg: 0 high detail, 1 normal, 2 high FPS, 3 compatibility
    ACT_SWITCH_MODE,
    ACT_CONNECT,
    ACT_REQUEST_RESTART,
    ACT_BIND,             // arg: binding index
};

struct MenuItem {
    int kind = MENU_BUTTON;
    std::string label;
    const SettingRecord* setting = nullptr;
    int action = ACT_NONE;
    int arg = 0;
};

struct MenuPage {
    std::string title;
    std::vector<MenuItem> items;
    std::vector<std::string> notes;
};

// What the menus remember between keys: the selection, the list pages, the chooser and the series
// page's series, the search text of a choice, the text being edited.
struct MenuState {
    int selected = 0;
    int list_page = 0;           // of the page's list (demos, series, chooser entries)
    int chooser_list = ACT_NONE; // ACT_CHOOSE_TRACK, _BIKE or _SKIN while the chooser is open
    const SettingRecord* chooser_setting = nullptr;   // ACT_CHOOSE_SKIN: the gear or graphics setting
    int chooser_return = MENU_MAIN;
    int series = -1;             // the series page's series
    std::string search;          // typed into a choice
    TextEntry entry;             // the text setting being edited
    const SettingRecord* editing = nullptr;
    int cursor_x = -1, cursor_y = -1;   // where the mouse was last frame: moving it selects
    int history = -1;            // the server address history entry shown (-1: none)
};
extern MenuState menu;

constexpr int MENU_LIST_PAGE = 20;   // entries per list page

// The items of a page as they stand now.
void menu_build(int page, MenuPage* out);
// Opens a page (selection back to the first item).
void menu_open(int page);
// A key for the open page (frame_loop.menu_state).
void menu_key(int32_t code);
// The mouse: hovering selects the row under (x, y); a click activates it (a number's slider is set).
void menu_mouse(int x, int y, bool click);
// Draws the open page.
void menu_draw();
// The view the page draws (tests read it).
void menu_view(int page, MenuView* out);

// The race New Race's Start starts on track: the 40 gate settings and the race settings.
void menu_new_race_start(const char* track, RaceStart* out);
// The race Time Trial's Start starts on track: the player alone, no lineup.
void menu_time_trial_start(const char* track, RaceStart* out);
