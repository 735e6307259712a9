#pragma once

#include <QString>

#include <optional>

// The product this process presents, from its application package; fixed for the life of the process.
namespace Product {

// The package's display name, or "QEL" when it has none.
QString label();
// Names the account issuer in the enrolment link; a copy of the label.
QString issuer();

// The label for a display name as read from a package: "QEL" when there is none.
QString labelFor(const std::optional<QString> &displayName);

} // namespace Product
