#pragma once

#include "VaultProbe.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

// One window's native shell: what was typed, which page is shown, the secret
// offered for enrolment and the vault lines. Held in memory only, for the life of
// the window; a new window starts over with a new secret.
class NativeShellState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(qint64 step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(QString secret READ secret CONSTANT)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QStringList vaultLines READ vaultLines NOTIFY vaultLinesChanged)
    Q_PROPERTY(bool isCheckingVault READ isCheckingVault NOTIFY isCheckingVaultChanged)

public:
    // Pages by step; any other value shows the home page.
    static constexpr qint64 signInStep = 0;
    static constexpr qint64 enrollStep = 1;
    static constexpr qint64 homeStep = 2;

    // `label` is the product label; it also names the issuer in the enrolment link.
    explicit NativeShellState(const QString &label, VaultProbe probe = VaultProbe(), QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(NativeShellState)

    QString label() const { return m_label; }
    bool isVault() const;
    static bool isVaultLabel(const QString &label);
    QStringList tiles() const;

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    qint64 step() const { return m_step; }
    void setStep(qint64 step);
    QString secret() const { return m_secret; }
    QString code() const { return m_code; }
    void setCode(const QString &code);
    QString error() const { return m_error; }
    void setError(const QString &error);
    QStringList vaultLines() const { return m_vaultLines; }
    // For each of vaultLines(): whether its service answered.
    QList<bool> vaultLinesReached() const { return m_vaultReached; }
    // A probe is running.
    bool isCheckingVault() const { return m_vaultProbes > 0; }

    // The otpauth URI for the current e-mail and secret.
    QString enrollmentUri() const;
    // The same URI percent-encoded, as the QR code carries it.
    QString enrollmentKeyUri() const;
    // The secret as groups of four characters separated by blanks.
    QString groupedSecret() const;

    // "Continue": an "@" anywhere in the e-mail and a password of at least eight
    // user-perceived characters lead to enrolment; nothing is trimmed or sent.
    void continueSignIn();
    static bool isAcceptableSignIn(const QString &email, const QString &password);
    // "Confirm MFA and continue": a code of the previous, current or next step leads home.
    void confirmCode(const QDateTime &now = QDateTime::currentDateTimeUtc());

    // Starts a vault probe and returns at once; the probe replaces the lines when it
    // is done. Probes are neither cancelled nor merged: the last to finish decides.
    void loadVault();

    static const QString signInErrorText;
    static const QString codeErrorText;

Q_SIGNALS:
    void emailChanged();
    void passwordChanged();
    void stepChanged();
    void codeChanged();
    void errorChanged();
    void vaultLinesChanged();
    void isCheckingVaultChanged();

private:
    QCoro::Task<> probeVault();

    const QString m_label;
    const VaultProbe m_probe;
    QString m_email;
    QString m_password;
    qint64 m_step = signInStep;
    const QString m_secret;
    QString m_code;
    QString m_error;
    QStringList m_vaultLines;
    QList<bool> m_vaultReached;
    int m_vaultProbes = 0;
};
