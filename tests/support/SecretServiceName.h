#pragma once

// GLib before Qt.
#include <gio/gio.h>

// Polls `bus` until something owns the Secret Service's name, for up to ten seconds.
// `keepWaiting`, when given, is asked between tries; the wait ends when it says no.
// For child processes and start-up code: a test itself waits on signals.
bool waitForSecretServiceName(GDBusConnection *bus, bool (*keepWaiting)() = nullptr);
