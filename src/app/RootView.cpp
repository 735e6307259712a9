/*
 * Chooses what one window shows from its product label and builds it. rootKindFor maps six exact
 * portal names to their kinds and any other label to the native shell. makeContent builds the
 * matching widget as the only child, filling the window with no margins. After the first frame, a
 * deferred task opens the connection to the kind's first host and has the attestation client read
 * its items ahead. The native shell does this only under the vault label, and with no attestation
 * client.
 */
#include "RootView.h"

#include "NativeShellState.h"
#include "NativeShellView.h"
#include "platform/AfterFirstFrame.h"
#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "portals/academy/AcademyRootView.h"
#include "portals/admin/InternalRootView.h"
#include "portals/console/McpRootView.h"
#include "portals/docs/DocsRootView.h"
#include "portals/sales/SalesRootView.h"
#include "portals/wallet/WalletRootView.h"
#include "security/attest/QelAppAttest.h"
#include "security/attest/SalesAttest.h"

#include <QVBoxLayout>

#include <array>
#include <optional>
#include <utility>

RootKind rootKindFor(const QString &label)
{
    // "QEL Vault" is not in this table, so it maps to the native shell, which then shows the vault
    // page.
    static constexpr std::array<std::pair<const char *, RootKind>, 6> portals {{
        {"QEL Sales", RootKind::Sales},
        {"QEL MCP", RootKind::Mcp},
        {"QEL Docs", RootKind::Docs},
        {"QEL Wallet", RootKind::Wallet},
        {"QEL Internal", RootKind::Internal},
        {"QEL Academy", RootKind::Academy},
    }};
    for (const auto &[name, kind] : portals) {
        // QLatin1String comparison is case-sensitive, so "qel sales" becomes NativeShell, not
        // Sales.
        if (label == QLatin1String(name))
            return kind;
    }
    return RootKind::NativeShell;
}

namespace {

QWidget *makeContent(RootKind kind, const QString &label, QWidget *parent)
{
    switch (kind) {
    case RootKind::Sales: return new SalesRootView(parent);
    case RootKind::Mcp: return new McpRootView(parent);
    case RootKind::Docs: return new DocsRootView(parent);
    case RootKind::Wallet: return new WalletRootView(parent);
    case RootKind::Internal: return new InternalRootView(parent);
    case RootKind::Academy: return new AcademyRootView(parent);
    case RootKind::NativeShell: return new NativeShellView(label, parent);
    }
    // Reached only for a value outside the enumerators handled above.
    return nullptr;
}

// The host the window's first requests go to: the portal's, or the vault's under QEL Vault.
std::optional<HostConfig::Role> firstHostFor(RootKind kind, const QString &label)
{
    switch (kind) {
    case RootKind::Sales: return HostConfig::Role::Sales;
    case RootKind::Mcp: return HostConfig::Role::Tools;
    case RootKind::Docs: return HostConfig::Role::Documentation;
    case RootKind::Wallet: return HostConfig::Role::Wallet;
    case RootKind::Internal: return HostConfig::Role::Administration;
    case RootKind::Academy: return HostConfig::Role::Academy;
    case RootKind::NativeShell:
        // std::optional is spelled out so that both branches of the conditional have the same
        // type.
        return NativeShellState::isVaultLabel(label) ? std::optional(HostConfig::Role::Vault) : std::nullopt;
    }
    return std::nullopt;
}

// The attestation client whose items the portal's first requests need; none for the shell.
AttestClient *attestClientFor(RootKind kind)
{
    switch (kind) {
    case RootKind::Sales: return &SalesAttest::shared();
    case RootKind::Mcp:
    case RootKind::Docs:
    case RootKind::Wallet:
    case RootKind::Internal:
    case RootKind::Academy: return &QelAppAttest::shared();
    case RootKind::NativeShell: return nullptr;
    }
    return nullptr;
}

} // namespace

RootView::RootView(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_kind(rootKindFor(label))
    , m_content(makeContent(m_kind, label, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);

    // While the user reads the first screen, the connection (and its TLS handshake) is
    // made and the attestation items are read, so the first data costs only its own
    // requests over the link.
    if (const std::optional<HostConfig::Role> role = firstHostFor(m_kind, label)) {
        // The lambda copies the role and the client pointer, so it reads nothing from the label or
        // from this view.
        AfterFirstFrame::run(this, [role = *role, attest = attestClientFor(m_kind)] {
            // When no URL is configured for the role, no connection is opened, but the attestation
            // items are still read.
            if (const std::optional<QUrl> url = HostConfig::shared().url(role, QStringLiteral("/")))
                HttpClient::shared().connectAhead(*url);
            if (attest)
                attest->readAhead();
        });
    }
}
