#include "RootView.h"

#include "NativeShellView.h"
#include "portals/academy/AcademyRootView.h"
#include "portals/admin/InternalRootView.h"
#include "portals/console/McpRootView.h"
#include "portals/docs/DocsRootView.h"
#include "portals/sales/SalesRootView.h"
#include "portals/wallet/WalletRootView.h"

#include <QVBoxLayout>

#include <array>
#include <utility>

RootKind rootKindFor(const QString &label)
{
    static constexpr std::array<std::pair<const char *, RootKind>, 6> portals{{
        {"QEL Sales", RootKind::Sales},
        {"QEL MCP", RootKind::Mcp},
        {"QEL Docs", RootKind::Docs},
        {"QEL Wallet", RootKind::Wallet},
        {"QEL Internal", RootKind::Internal},
        {"QEL Academy", RootKind::Academy},
    }};
    for (const auto &[name, kind] : portals) {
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
}
