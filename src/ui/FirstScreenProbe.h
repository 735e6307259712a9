#pragma once

#include <functional>

class QWidget;

// For start-up measurements from outside the process. When the environment sets
// QEL_EXIT_AFTER_FIRST_SCREEN=1, the first paint of a widget that `isReady` accepts
// is awaited, then the moment that paint pass ended is written to standard output
// as "qel-first-screen <CLOCK_MONOTONIC nanoseconds> <peak resident set so far, kB>"
// and the application quits.
// Without the variable nothing is installed.
namespace FirstScreenProbe {

using Predicate = std::function<bool(const QWidget *)>;

// A control a user can act on: a text field, a button or a list.
bool isControl(const QWidget *widget);

// Call once, after the application object exists.
void installIfRequested(Predicate isReady = isControl);

} // namespace FirstScreenProbe
