#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// Start-up work that the first screen does not need (reading the keyring, say) waits until
// that screen has been painted, so it neither delays it nor competes with it for the
// processor and the dynamic loader.
namespace AfterFirstFrame {

// A program that has shown no window by this time (a test, a tool) gets its work then;
// once a window is up, the work waits for its first paint however long that takes.
inline constexpr std::chrono::milliseconds longestWait {250};

// Calls `work` on `context`'s thread once the application's first paint has been flushed,
// or on the next turn of the event loop when that has already happened. Never if `context`
// is destroyed first.
void run(QObject *context, std::function<void()> work);

} // namespace AfterFirstFrame
