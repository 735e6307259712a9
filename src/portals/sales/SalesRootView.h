#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class PortalRootView;
class SalesStore;

// The root screen of the sales portal: the sign-in screen or the dashboard, as
// the store's isSignedIn says, each built fresh on every switch. Each time the
// root comes on screen it refreshes the sales attestation, result ignored.
class SalesRootView final : public QWidget
{
    Q_OBJECT
public:
    using AttestationRefresh = std::function<QCoro::Task<bool>()>;

    // The shared store and its sales attestation client.
    explicit SalesRootView(QWidget *parent = nullptr);
    // `refresh` empty: the store's attestation client.
    SalesRootView(SalesStore *store, AttestationRefresh refresh, QWidget *parent = nullptr);

    SalesStore *store() const { return m_store; }
    PortalRootView *portal() const { return m_portal; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void follow();

    SalesStore *m_store;
    AttestationRefresh m_refresh;
    PortalRootView *m_portal;
};
