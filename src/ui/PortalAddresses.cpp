/*
 * Reads the analyst and account addresses from user preferences, falling back to the header's
 * defaults when nothing is stored.
 */
#include "PortalAddresses.h"

#include "platform/Preferences.h"

namespace PortalAddresses {

QString analyst()
{
    return Preferences::text(QLatin1String(analystKey), QLatin1String(defaultAnalyst));
}

QString account()
{
    return Preferences::text(QLatin1String(accountKey), QLatin1String(defaultAccount));
}

} // namespace PortalAddresses
