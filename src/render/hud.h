// The head-up display: the instrument overlay of the watched rider (suspension graph, tachometer,
// gear, pit board with the lapping ticker, rider name, lean indicator, track map, start card) and the
// text overlay (results board, frame rate, race time, ping, speed, render statistics, "Dabbing!", the
// game messages). The frame loop decides when each is drawn; sizes are in units of H, the half height
// of the view at depth 1 (render/overlay.h).
#pragma once

struct Bike;

// What the display shows, from the settings (filled by the frame loop before drawing).
struct HudOptions {
    bool draw_fps = false;
    bool draw_time = false;
    bool draw_ping = true;
    bool draw_speed = false;
    bool lean_indicator = true;
    float map_scale = 1.0f;        // 0.125 .. 8
    bool below_ticker = false;     // the race ticker fills the top: the text overlay starts under it
};
extern HudOptions hud_options;

// What the display reads from the layers above it; a null hook shows nothing for its part.
struct HudHooks {
    const char* (*message_line)(int k);                   // visible message k, 0 the oldest; null past the end
    bool (*ping)(int* ping_steps, int* server_step);      // the connection's ping; false when not connected
};
extern HudHooks hud_hooks;

// Render statistics: the renderers add to frame during a frame (ground polygons, model polygons,
// billboards, decals, texture changes, shader changes); the text overlay shows them with their maxima
// and clears frame. "renderstats" switches the display on and resets the maxima.
enum RenderStat { STAT_GROUND, STAT_MODELS, STAT_BILLBOARDS, STAT_DECALS, STAT_TEXTURES, STAT_SHADERS, RENDER_STATS };
struct RenderStats {
    int frame[RENDER_STATS];
    int maximum[RENDER_STATS];
};
extern RenderStats render_stats;
void render_stats_reset();

// Frame durations since the last text overlay (the frame loop updates them; the overlay resets them).
struct FrameExtremes {
    double longest, shortest;
};

// The display's pictures, loaded once after the window exists (before any track, so they stay until
// shutdown): tachometer, shifter sheet, pit board and title picture (0 when missing).
struct HudPictures {
    unsigned tach, shifter, pit_board, title;
};
extern HudPictures hud_pictures;
void hud_pictures_load();
// Forgets the ids (the texture manager deletes the textures at shutdown).
void hud_pictures_forget();

// The instrument overlay (nothing when the rider has no bike).
void hud_instruments(int rider);
// The text overlay; the frame rate reads and resets extremes (may be null).
void hud_text(int rider, FrameExtremes* extremes);
// A caption over the view, centred across it, in letters of 1/units of the view's height, its line
// `line` such letters down from the top ("Paused", the warm-up note, a replayed rider's name).
void hud_caption(const char* text, float units, float line);

// ---- What the overlays show, as text and numbers (no drawing) ----

// "%d laps", "%d minutes + %d laps" or "%d minutes" for the race under way.
void race_length_text(char* buffer, int size);
// The tachometer needle's clockwise turn from straight up, degrees: -135 at 0 rpm, +135 at 16000.
float tach_needle_degrees(float rpm);
// The shifter sheet's cell of gear g (0 = first): column and row of the 3 x 3 sheet.
void gear_cell(int gear, int* column, int* row);

// Gap in seconds between two riders at the last gate both passed: b's time minus a's (positive when
// a was there first); 0 when either time is missing.
double gate_gap_seconds(const Bike* a, const Bike* b);

// The pit board's lines for a rider: race number, "L%d P%d" (or "P%d" in time trial), the gap
// "%+.1f ", and the "Last - ..." and "Best - ..." lines (empty when not shown).
struct PitBoardText {
    char number[16];
    char place[32];
    char gap[32];
    char last[48];
    char best[48];
};
void pit_board_text(int rider, PitBoardText* out);
// The ticker of riders about to lap the rider: " %.5s (%.1f) " per rider, empty when none.
void lapping_ticker_text(int rider, char* buffer, int size);

// The track map's sizes on screen for a map_scale (clamped to 0.125 .. 8) and the view's half height
// H: the square's side, the half sizes of the markers of every rider and of the race order, and the
// watched rider's arrow with its outline. The markers keep their size whatever the scale.
struct TrackMapLayout {
    float side, rider_half, order_half, arrow, outline;
};
TrackMapLayout track_map_layout(float map_scale, float H);

// The lean indicator's angle: the ground normal under the frame in the frame body's axes,
// atan2(x, y) (radians; 0 upright relative to the ground).
float lean_indicator_angle(const Bike* bike);

// One line of the results board: position "%d", race number "%3s", "L%d", gap "%7.3f", best lap
// "%d:%02d.%03d" and its lap "(%d)".
struct ResultsLine {
    int rider;
    char position[16], number[16], laps[16], gap[32], best[48], best_lap[16];
};
// The board's lines (up to max) for the race order's finished riders (or the final classification);
// 0 when no board is shown (empty order, leader not finished).
int results_board_lines(ResultsLine* out, int max);
// The board's red line of a penalised rider: "%3s penalized ", the laps taken ("%d lap " or
// "%d laps ") when any, and "%.2f seconds for cutting track".
struct FinalEntry;
void penalty_text(const FinalEntry& e, const char* number, char* out, int size);
