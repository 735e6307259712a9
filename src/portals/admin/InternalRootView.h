#pragma once

#include <QWidget>

class AccountSignIn;
class InternalStore;
class PortalRootView;

// The root screen of the administration portal: the sign-in screen or the
// console, following the store's signed-in flag.
class InternalRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit InternalRootView(QWidget *parent = nullptr);
    InternalRootView(InternalStore &store, AccountSignIn *accountSignIn, QWidget *parent = nullptr);

    PortalRootView *portal() const { return m_portal; }

private:
    PortalRootView *m_portal;
};
