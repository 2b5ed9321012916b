// The lighting threads' shared working state and what the UI thread tells them: the mode
// selections (the effect resets run on the device's own thread before its next frame), the
// keyboard's frames across a suspend, the window's visibility and the key-assignment tab, and
// synchronisation (which wakes the synchronised thread).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "kavrel/device/device_channel.h"
#include "kavrel/device/device_kind.h"
#include "kavrel/device/workers.h"

namespace kavrel::lighting {

// ---- mode selection (UI thread; the lighting editor calls these) ----
// Stores the keyboard mode, publishes it and resets the keyboard effect for it.
void selectKeyboardMode(std::uint8_t mode);
// A mouse mode chosen on one of the three mode combos: resets the mouse effect and stores the
// mode; "ms_deng_combo_modeSelect0" also sets colorful for modes 0 (255) and 5 (0).
void selectMouseMode(std::string_view comboName, std::uint8_t mode);
// Resets the mouse-pad effect (mode 5 starts its ripple) and stores the mode.
void selectPadMode(std::uint8_t mode);
// Synchronises from the source (see operations.h) and wakes the synchronised thread.
void synchroniseLighting(DeviceKind source, const std::array<DeviceChannel*, 3>& channels);

// ---- what the threads follow (any thread) ----
void setKeyboardFramesEnabled(bool on);
bool keyboardFramesEnabled();
// The main window shown (not hidden, not minimised): the mouse preview runs only then.
void setWindowShown(bool shown);
// The mouse's lighting page on screen within the window: the mouse preview steps only while it
// is and the window is shown, and resumes where its counters stand.
void setMousePageShown(bool shown);
bool mousePageShown();
// The key-assignment tab selected: the key buttons get show flag 0.
void setKeyTabSelected(bool selected);
// Wakes every lighting thread waiting for a change (connection, sync flag, visibility).
void wakeLightingThreads();

// The keyboard's running hue (Part of its effect state; tests and the pad's ripple read it).
std::uint8_t keyboardHueCursor();
// Clears the effect states and what the threads follow (tests).
void resetLightingEngine();

// ---- previews ----
// Where the threads hand their previews over; the feature installs one for the main window.
struct PreviewSink {
    virtual ~PreviewSink() = default;
    // Any thread: a key button's light state (colour word, level, show flag).
    virtual void keyLight(std::size_t key, std::uint32_t colour, int level, int show) = 0;
    // Any thread: the pad's (or, synchronised, every device's) preview cells changed; the sink
    // shows them on the UI thread.
    virtual void padPreviewChanged(WorkerWindow& window) = 0;
    virtual void syncPreviewChanged(WorkerWindow& window) = 0;
    // Any thread: the device's preview starts or stops animating (said once per change).
    virtual void previewAnimating(WorkerWindow& window, DeviceKind device, bool animating) = 0;
};
void setPreviewSink(PreviewSink* sink);

// The latest preview cells (colour word, alpha), written by the threads.
struct PreviewCell {
    std::uint32_t colour = 0;
    int alpha = 0;
};
PreviewCell mousePreviewCell(std::size_t led);
PreviewCell padPreviewCell(std::size_t led);

} // namespace kavrel::lighting
