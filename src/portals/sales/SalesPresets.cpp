/*
 * Reads the two demo credential settings, each with a built-in default when the setting is not
 * there.
 */
#include "SalesPresets.h"

#include "platform/Preferences.h"

namespace SalesPresets {

QString accountEmail()
{
    return Preferences::text(QStringLiteral("sales/demoAccountEmail"), QStringLiteral("ae.demo@qel-halden.com"));
}

QString accountPassword()
{
    return Preferences::text(QStringLiteral("sales/demoAccountPassword"), QStringLiteral("lumo"));
}

} // namespace SalesPresets
