/*
 * Works out the product label once per process from the package's display name, falling back to
 * "QEL". issuer() returns that same cached label.
 */
#include "Product.h"

#include "platform/AppPackage.h"

namespace Product {

QString labelFor(const std::optional<QString> &displayName)
{
    return displayName.value_or(QStringLiteral("QEL"));
}

QString label()
{
    // Function-local statics are initialised once, thread-safely.
    static const QString value = labelFor(AppPackage::current().displayName);
    return value;
}

QString issuer()
{
    static const QString value = label();
    return value;
}

} // namespace Product
