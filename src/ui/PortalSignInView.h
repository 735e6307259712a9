#pragma once

#include "Page.h"

#include <QString>

class AccountSignIn;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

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
        QString title; // "QEL Documentation"
        QString hostCaption; // the portal host's name
        QString emailPlaceholder; // "Reader Email"
        QString passwordPlaceholder = QStringLiteral("Password");
        QString primaryButton; // "Sign In"
        QString demoButton; // "Use Demo Reader"
    };

    explicit PortalSignInView(const Texts &texts, AccountSignIn *accountSignIn, QWidget *parent = nullptr);
    // Ends an account sign-in still waiting for the browser.
    ~PortalSignInView() override;

    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *accountButton() const { return m_account; } // null without a provider
    QPushButton *demoButton() const { return m_demo; }
    // "Waiting for the browser…" and its Cancel button, shown while an account sign-in runs.
    QWidget *accountWaitingRow() const { return m_waitingRow; }
    QPushButton *accountCancelButton() const { return m_cancel; }
    bool isAccountSignInRunning() const { return m_accountAttempt != 0; }

Q_SIGNALS:
    // The primary button, with the fields as typed.
    void signInRequested(const QString &email, const QString &password);
    // The platform account authorised the request; failures emit nothing.
    void accountSignInSucceeded();
    void demoRequested();

private:
    void startAccountSignIn();
    void cancelAccountSignIn();
    void showWaiting(bool waiting);

    AccountSignIn *m_accountSignIn;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QPushButton *m_primary;
    QPushButton *m_account = nullptr;
    QPushButton *m_demo;
    QWidget *m_waitingRow = nullptr;
    QPushButton *m_cancel = nullptr;
    // Completions are matched to the press that started them; 0 while none runs.
    quint64 m_accountAttempt = 0;
    quint64 m_lastAccountAttempt = 0;
    // The running request's completion is skipped once this is gone.
    QObject *m_accountScope = nullptr;
};
