#pragma once

#include <QString>

// Addresses the portal sign-in screens record, shared between portals (the
// documentation portal and the console record the same analyst and platform
// account). User settings, so an installation can change them; the defaults
// hold when nothing is stored.
namespace PortalAddresses {

inline constexpr auto analystKey = "portals/analystEmail";
inline constexpr auto accountKey = "portals/accountEmail";

inline constexpr auto defaultAnalyst = "analyst@qel-halden.com";
inline constexpr auto defaultAccount = "account@qel-halden.com";

// The demo analyst's address.
QString analyst();
// The address recorded after a successful platform account sign-in.
QString account();

} // namespace PortalAddresses
