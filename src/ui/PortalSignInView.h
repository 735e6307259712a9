#pragma once

#include "Page.h"

#include <QString>

class AccountSignIn;
class QLineEdit;
class QPushButton;

// The sign-in screen five portals share: logo, title, host caption, e-mail and
// password fields, the primary button, the platform account button (left out
// when no provider is configured) and the demo button. The portal supplies
// every text and reacts to the signals. Fields start empty: a portal builds a
// fresh screen each time it shows sign-in. A portal may derive to keep its
// reactions beside the layout.
class PortalSignInView : public Page
{
    Q_OBJECT
public:
    struct Texts
    {
        QString title;            // "QEL Documentation"
        QString hostCaption;      // the portal host's name
        QString emailPlaceholder; // "Reader Email"
        QString passwordPlaceholder = QStringLiteral("Password");
        QString primaryButton;    // "Sign In"
        QString demoButton;       // "Use Demo Reader"
    };

    explicit PortalSignInView(const Texts &texts, AccountSignIn *accountSignIn, QWidget *parent = nullptr);

    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *accountButton() const { return m_account; } // null without a provider
    QPushButton *demoButton() const { return m_demo; }

Q_SIGNALS:
    // The primary button, with the fields as typed.
    void signInRequested(const QString &email, const QString &password);
    // The platform account authorised the request; failures emit nothing.
    void accountSignInSucceeded();
    void demoRequested();

private:
    void startAccountSignIn();

    AccountSignIn *m_accountSignIn;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QPushButton *m_primary;
    QPushButton *m_account = nullptr;
    QPushButton *m_demo;
    bool m_accountSignInRunning = false;
};
