#pragma once

#include "ui/Page.h"

#include <QString>

class BuiltInPortalStore;
class QPushButton;
class QVBoxLayout;

// The main screen of a built-in-data portal: a scrolling, leading-aligned
// stack (spacing 18, default inset), a title, and one toolbar button that
// signs out. Each time it comes on screen it starts the store's load, never as it
// is made (it may be made ahead, hidden, before anybody signs in); the run is left
// to finish even if the page goes away, as the stores promise.
class BuiltInPortalPage : public Page
{
    Q_OBJECT
public:
    BuiltInPortalPage(
        BuiltInPortalStore &store, const QString &title, const QString &signOutText, QWidget *parent = nullptr);

    QPushButton *signOutButton() const { return m_signOut; }

protected:
    // The portal's content goes here, top to bottom.
    QVBoxLayout *content() const { return m_content; }

private:
    QVBoxLayout *m_content;
    QPushButton *m_signOut;
};
