#pragma once

// Focus rings show where the keyboard is, as on the desktop: a button pressed with
// the mouse does not take focus, so no ring appears under the pointer, while Tab,
// Backtab and shortcuts still reach every button and show its ring. Fields keep
// taking focus from a click (typing goes there).
namespace KeyboardFocus {

// Once per application, after the QApplication exists. Applies to every button
// polished from then on.
void install();

} // namespace KeyboardFocus
