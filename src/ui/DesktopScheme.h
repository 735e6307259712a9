#pragma once

#include "Style.h"

#include <QVariant>

#include <optional>

// Which scheme the desktop prefers: the XDG desktop portal's `color-scheme` in the
// `org.freedesktop.appearance` namespace (1 dark, 2 light, 0 no preference), followed live
// through its SettingChanged signal; without a portal or a preference, the platform
// theme's palette.
namespace DesktopScheme {

// The scheme for the first screen, without waiting on the bus: the portal's answer of the
// last run (kept in the settings), else the platform theme's palette. Call before the
// application's palette is set.
Style::Scheme schemeAtStart();

// Once the first screen is painted, asks the portal and follows it from then on.
void followAfterFirstFrame();
// The same at once (for tests and for programs without a first screen).
void followNow();

// A portal answer as a scheme: Read's reply nests the value in variants.
std::optional<Style::Scheme> schemeOfPortalValue(const QVariant &value);

} // namespace DesktopScheme
