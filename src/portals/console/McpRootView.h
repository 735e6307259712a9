#pragma once

#include <QWidget>

class AccountSignIn;
class McpStore;
class PortalRootView;

// The root screen of the tool-execution console: the sign-in screen or the
// console, switched as the store's signed-in flag changes.
class McpRootView final : public QWidget
{
    Q_OBJECT
public:
    // The shared store and the configured platform account provider.
    explicit McpRootView(QWidget *parent = nullptr);
    McpRootView(McpStore &store, AccountSignIn *accountSignIn, QWidget *parent = nullptr);

    PortalRootView *root() const { return m_root; }

private:
    PortalRootView *m_root;
};
