#pragma once

#include "AttestClient.h"

// The sales portal's own attestation client: always the sales host, its own
// secure-store service and items, and "app": "sales", whatever the product.
namespace SalesAttest {

// Secure-store service of the sales items (key id, ticket, session cookie).
QString serviceName();
// The secure item that names the enrolled key.
QString keyIdAccount();
AttestClient::Config configFor(const QString &salesBaseUrl);

AttestClient &shared();
QCoro::Task<bool> refresh();
QString host();

} // namespace SalesAttest
