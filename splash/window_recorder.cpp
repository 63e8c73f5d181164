/*
 * Simulates one window with a picture, a clip and a button, keeping its state in globals so tests
 * can read it back after the code under test has run. Each operation first appends one text line
 * to `calls` and then changes fields of `window`. The flags `create_succeeds`, `picture_loads` and
 * `clip_opens` let a test make the matching operations fail. `window_create` has to run first,
 * because showing, loading a picture and the clip operations have no effect, or fail, while
 * `window.exists` is false. `reset` puts every global back to its starting value between tests.
 */
#include "window_recorder.h"

#include <strings.h>

#include "window.h"

namespace splash::recorder {

Window& window = *new Window;
std::vector<std::string>& calls = *new std::vector<std::string>;
bool create_succeeds = true;
bool picture_loads = true;
bool clip_opens = true;
bool visible_at_modal = false;
bool reachable = true;

void reset() {
    // Assigns into the object the reference already names, so anything holding `recorder::window`
    // keeps seeing the same window after a reset.
    window = Window{};
    calls.clear();
    create_succeeds = true;
    picture_loads = true;
    clip_opens = true;
    visible_at_modal = false;
    reachable = true;
}

namespace {
// These overloads format one entry of `calls`: the name alone, the name and a number, or the name
// and a text, joined by one space.
void record(const char* op) { calls.emplace_back(op); }
// Taking `int64_t` lets a `uint32_t` colour through unchanged, so `set_color` with 0xFFFFFFFF
// records "set_color 4294967295" and not a negative number.
void record(const char* op, int64_t value) {
    calls.push_back(std::string(op) + " " + std::to_string(value));
}
void record(const char* op, const char* text) { calls.push_back(std::string(op) + " " + text); }
}  // namespace

}  // namespace splash::recorder

namespace splash {

using recorder::record;
using recorder::window;

// The call is recorded and `reachable` is set back to true even when creation fails; on failure
// the earlier window state is left as it was.
bool window_create() {
    record("create");
    recorder::reachable = true;
    if (!recorder::create_succeeds) return false;
    // Starting from a fresh `Window` drops any picture, clip, visibility and button state left
    // from an earlier window before the initial geometry is applied.
    window = recorder::Window{};
    window.exists = true;
    window.left = kInitialLeft;
    window.top = kInitialTop;
    window.width = kInitialWidth;
    window.height = kInitialHeight;
    window.color = kClWindow;
    window.button_left = kButtonLeft;
    window.button_top = kButtonTop;
    return true;
}

void window_destroy() {
    record("destroy");
    recorder::reachable = true;
    // With `exists` false again, later show, picture and clip calls are recorded but change
    // nothing or return false.
    window = recorder::Window{};
}

void window_show() {
    record("show");
    // Without a window the call is only recorded, so `window_visible` stays false.
    if (window.exists) window.visible = true;
}

void window_hide() {
    record("hide");
    window.visible = false;
}

bool window_visible() { return window.visible; }

bool window_reachable() { return recorder::reachable; }

void window_set_left(int32_t left) {
    record("set_left", left);
    window.left = left;
}
void window_set_top(int32_t top) {
    record("set_top", top);
    window.top = top;
}
void window_set_width(int32_t width) {
    record("set_width", width);
    window.width = width;
}
void window_set_height(int32_t height) {
    record("set_height", height);
    window.height = height;
}
int32_t window_width() { return window.width; }
int32_t window_height() { return window.height; }

void window_set_color(uint32_t color) {
    record("set_color", color);
    window.color = color;
}

bool window_load_picture(const char* path) {
    record("load_picture", path);
    // The path is recorded even when loading fails, and `picture` then keeps its earlier value.
    if (!window.exists || !recorder::picture_loads) return false;
    window.picture = path;
    return true;
}

void window_set_stretch(bool on) {
    record("set_stretch", on ? 1 : 0);
    window.stretch = on;
}

bool clip_set_file_name(const char* path) {
    record("clip_file", path);
    if (!window.exists) return false;
    // Names are compared without regard to case, so "Song.WAV" after "song.wav" returns true and
    // leaves the clip playing; the emptiness check keeps an unset file from matching.
    if (strcasecmp(window.clip_file.c_str(), path) == 0 && !window.clip_file.empty()) return true;
    // A new name stops and closes the old clip before opening, so when opening fails the clip
    // stays closed while `clip_file` still holds the earlier name.
    window.clip_playing = false;
    window.clip_open = false;
    if (!recorder::clip_opens) return false;
    window.clip_file = path;
    window.clip_open = true;
    return true;
}

bool clip_set_active() {
    record("clip_active");
    if (!window.exists) return false;
    // A clip that is already playing is left alone; a closed clip is reopened only if a file name
    // was set and `clip_opens` allows it.
    if (window.clip_playing) return true;
    if (!window.clip_open) {
        if (window.clip_file.empty() || !recorder::clip_opens) return false;
        window.clip_open = true;
    }
    window.clip_playing = true;
    return true;
}

void clip_set_visible(bool visible) {
    record("clip_visible", visible ? 1 : 0);
    window.clip_visible = visible;
}

// The button's size is a constant and is not stored; `button_set_left` and `button_set_top` only
// move it.
int32_t button_width() { return kButtonWidth; }
int32_t button_height() { return kButtonHeight; }
void button_set_left(int32_t left) {
    record("button_left", left);
    window.button_left = left;
}
void button_set_top(int32_t top) {
    record("button_top", top);
    window.button_top = top;
}
void button_show() {
    record("button_show");
    window.button_visible = true;
}
void button_hide() {
    record("button_hide");
    window.button_visible = false;
}

void window_show_modal() {
    record("modal");
    // Records whether the window was showing when the modal display began, because the line after
    // it hides the window before the caller can look.
    recorder::visible_at_modal = window.visible;
    // The button is pressed at once; the window ends hidden.
    window.visible = false;
}

}  // namespace splash
