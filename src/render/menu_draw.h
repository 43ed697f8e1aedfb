// Drawing a menu page: a title, rows of items (a label, its value at the right, a slider under a
// number) with the selected one highlighted, and lines of text below them. The menus fill in a
// MenuView; this draws it over the darkened view in a 4:3 box.
#pragma once

#include <string>
#include <vector>

struct TextEntry;

struct MenuRow {
    std::string label;
    std::string value;           // right-aligned; empty for buttons
    float slider = -1;           // 0..1 for numbers, -1 for none
    bool dim = false;            // an empty list position or an inactive item
    const TextEntry* entry = nullptr;   // the text being edited in this row (selected text settings)
};

struct MenuView {
    std::string title;
    std::vector<MenuRow> rows;
    int selected = 0;
    std::vector<std::string> notes;       // below the rows
    float note_alpha = 1;                 // opacity of the notes
};

constexpr float MENU_UNITS = 34;          // text lines a menu screen holds
constexpr float MENU_LEFT = 2, MENU_RIGHT = 44;   // the rows' extent in text units
constexpr float MENU_FIRST_ROW = 2.5f;    // the first row's line below the top

// Draws view; the rows that do not fit scroll so that the selected one shows. Returns the first row
// drawn (for the mouse).
int menu_view_draw(const MenuView& view);
// The row under the window pixel (x, y) of the last drawn view, -1 for none; its slider position
// 0..1 in slider (when the row has one).
int menu_view_hit(int x, int y, float* slider);
