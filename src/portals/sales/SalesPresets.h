#pragma once

#include <QString>

// The demo account-executive credentials the sign-in screen offers. They are
// settings, not literals in the code, so an installation can change or blank them.
namespace SalesPresets {

// Setting "sales/demoAccountEmail"; default "ae.demo@qel-halden.com".
QString accountEmail();
// Setting "sales/demoAccountPassword"; default "lumo".
QString accountPassword();

} // namespace SalesPresets
