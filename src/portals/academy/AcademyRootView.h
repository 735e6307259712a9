#pragma once

#include <QWidget>

class AccountSignIn;
class AcademyStore;
class PortalRootView;

// The root screen of the academy portal: the sign-in screen or the portal,
// following the store's signed-in flag.
class AcademyRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit AcademyRootView(QWidget *parent = nullptr);
    AcademyRootView(AcademyStore &store, AccountSignIn *accountSignIn, QWidget *parent = nullptr);

    PortalRootView *portal() const { return m_portal; }

private:
    PortalRootView *m_portal;
};
