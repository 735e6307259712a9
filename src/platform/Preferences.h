#pragma once

#include <QString>

// User defaults (QSettings, native per-user format). Values the design fixes as
// presets (demo addresses, host names in built-in data) live here so an
// installation can change them without a rebuild.
namespace Preferences {

// The stored text under `key`, or `fallback` when none is stored.
QString text(const QString &key, const QString &fallback);
void setText(const QString &key, const QString &value);
void remove(const QString &key);

} // namespace Preferences
