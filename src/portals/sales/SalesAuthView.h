#pragma once

#include "ui/Page.h"

class ActivitySpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class SalesStore;

// The sales sign-in screen: the Google sign-in page of the sales host in the
// browser, a Sign in with Apple button, and the e-mail and password form with
// the preset account-executive fill. Fresh for every showing: the e-mail field
// starts with the preset address, the password empty.
class SalesAuthView final : public Page
{
    Q_OBJECT
public:
    explicit SalesAuthView(SalesStore *store, QWidget *parent = nullptr);

    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *googleButton() const { return m_google; }
    QPushButton *appleButton() const { return m_apple; }
    QPushButton *signInButton() const { return m_signIn; }
    QPushButton *fillDemoButton() const { return m_fillDemo; }
    ActivitySpinner *spinner() const { return m_spinner; }

private:
    void redraw();
    void openGoogleSignIn();
    void signIn();
    void fillDemoCredentials();

    SalesStore *m_store;
    QPushButton *m_google;
    QPushButton *m_apple;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QLabel *m_error;
    QPushButton *m_signIn;
    ActivitySpinner *m_spinner;
    QPushButton *m_fillDemo;
};
