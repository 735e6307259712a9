#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class NativeShellState;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QrCodeView;

// The native shell's pages. Each is a leading-aligned column that redraws from the
// window's NativeShellState and passes the user's actions to it.

// Step 0: e-mail and password, checked for form only.
class ShellSignInPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ShellSignInPage(NativeShellState *state, QWidget *parent = nullptr);

    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QLabel *errorLine() const { return m_error; }
    QPushButton *continueButton() const { return m_continue; }

private:
    QLineEdit *m_email;
    QLineEdit *m_password;
    QLabel *m_error;
    QPushButton *m_continue;
};

// Step 1: the secret for an authenticator, as text, link and QR code, and the code check.
class ShellEnrollPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ShellEnrollPage(NativeShellState *state, QWidget *parent = nullptr);

    // The enrolment URI as a URL, when QUrl accepts it in its tolerant mode (which
    // encodes a blank rather than refusing it); the link is shown only then.
    static std::optional<QUrl> enrollmentUrl(const QString &uri);

    static const QString copySecretText;
    static const QString noLinkHandlerText;

    QLabel *secretLabel() const { return m_secret; }
    // Copies the secret, and takes it off the clipboard after a minute.
    QPushButton *copySecretButton() const { return m_copySecret; }
    QPushButton *link() const { return m_link; } // null when the URI does not parse
    // Shown instead of a dead link when no application here opens otpauth links.
    QLabel *noLinkHandlerLine() const { return m_noLinkHandler; }
    // The percent-encoded key URI as a QR code; null only when it is too long to draw.
    QrCodeView *qrCode() const { return m_qrCode; }
    QLineEdit *codeField() const { return m_code; }
    QLabel *errorLine() const { return m_error; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    QLabel *m_secret;
    QPushButton *m_copySecret;
    QPushButton *m_link = nullptr;
    QLabel *m_noLinkHandler = nullptr;
    QrCodeView *m_qrCode = nullptr;
    QLineEdit *m_code;
    QLabel *m_error;
    QPushButton *m_confirm;
};

// The vault lines; each showing starts a probe.
class VaultSection final : public QWidget
{
    Q_OBJECT
public:
    static const QString checkingText;

    explicit VaultSection(NativeShellState *state, QWidget *parent = nullptr);

    QStringList shownLines() const;
    // The "Checking vault services…" row, shown while a probe runs.
    QWidget *checkingRow() const { return m_checking; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    QPointer<NativeShellState> m_state;
    QWidget *m_checking;
    QVBoxLayout *m_lines;
    QList<QLabel *> m_lineLabels;
    QStringList m_shownLines;
    QList<bool> m_shownReached;
};

// Step 2 and beyond: who is signed in, the enrolment status, the vault lines and the tiles.
class ShellHomePage final : public QWidget
{
    Q_OBJECT
public:
    explicit ShellHomePage(NativeShellState *state, QWidget *parent = nullptr);

    VaultSection *vaultSection() const { return m_vault; } // null unless the product is the vault
    QList<QWidget *> tiles() const { return m_tiles; }

private:
    VaultSection *m_vault = nullptr;
    QList<QWidget *> m_tiles;
};
