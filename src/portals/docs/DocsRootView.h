#pragma once

#include "ui/PortalRootView.h"

class DocsStore;

// The root screen of the documentation portal: the sign-in screen or the
// catalogue browser, following the store's signed-in flag.
class DocsRootView final : public PortalRootView
{
    Q_OBJECT
public:
    explicit DocsRootView(QWidget *parent = nullptr);
    explicit DocsRootView(DocsStore &store, QWidget *parent = nullptr);

    DocsStore &store() const { return m_store; }

private:
    DocsStore &m_store;
};
