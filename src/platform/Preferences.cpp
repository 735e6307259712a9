/*
 * Reads, writes and removes text values through a freshly constructed default QSettings on every
 * call, so no settings object is kept between calls.
 */
#include "Preferences.h"

#include <QSettings>

namespace Preferences {

QString text(const QString &key, const QString &fallback)
{
    const QVariant value = QSettings().value(key);
    return value.isValid() ? value.toString() : fallback;
}

void setText(const QString &key, const QString &value)
{
    QSettings().setValue(key, value);
}

void remove(const QString &key)
{
    QSettings().remove(key);
}

} // namespace Preferences
