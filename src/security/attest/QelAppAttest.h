#pragma once

#include "AttestClient.h"
#include "platform/HostConfig.h"

#include <QString>

#include <optional>

struct AppPackage;
struct HttpRequest;

// The attestation client of the running product: its host and header follow
// the product's display name.
namespace QelAppAttest {

// The per-product host role and header for a display name (exact comparison;
// anything else, or none, is the sales host with "X-Qel-Attestation").
HostConfig::Role hostRoleFor(const std::optional<QString> &displayName);
QString headerNameFor(const std::optional<QString> &displayName);

// The handshake's configuration for a package: the bundle identifier is the
// store's service name and the challenge's "app" (with fixed fallbacks when the
// package has none); host and header follow the display name.
AttestClient::Config configFor(const AppPackage &package, const HostConfig &hosts);
// The secure item that names the enrolled key, under every product's service.
QString keyIdAccount();

// The shared client for this process's package and hosts.
AttestClient &shared();

QCoro::Task<bool> refresh();
// The synchronous store calls wait on the keyring (bounded, at most a few seconds when it
// hangs); on the window's thread prefer the Async forms.
QString ticket();
QCoro::Task<QString> ticketAsync();
void setTicket(const QString &ticket);
void clearTicket();
QString headerName();
QString currentHost();
void applyAttestationHeaders(HttpRequest &request);
QCoro::Task<> applyAttestationHeadersAsync(HttpRequest &request);

} // namespace QelAppAttest
