/*
 * Holds one window's sign-in, enrolment and vault-probe state, and moves its step forward.
 * continueSignIn checks the typed e-mail and password and either sets an error or moves to the
 * enrolment step. confirmCode checks the typed code against the secret made in the constructor and
 * moves to the home step. Each setter emits its change signal only when the value really differs.
 * loadVault starts vault probes as coroutines; a count of running probes drives isCheckingVault,
 * and each probe that finishes replaces the lines and their reached flags.
 */
#include "NativeShellState.h"

#include "security/totp/Totp.h"

#include <QPointer>
#include <QTextBoundaryFinder>

const QString NativeShellState::signInErrorText
    = QStringLiteral("Use a work email and a password of at least 8 characters.");
const QString NativeShellState::codeErrorText = QStringLiteral("That code is not valid.");

namespace {

const QString vaultLabel = QStringLiteral("QEL Vault");

// User-perceived characters: an emoji sequence or a letter with its accents is one.
qsizetype characterCount(const QString &text)
{
    // Counts grapheme boundaries after the start; toNextBoundary gives -1 past the end. For
    // example, "abc" has boundaries at 1, 2 and 3, so it counts 3. An "e" followed by a combining
    // acute accent has one boundary, at 2, so it counts 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

// The label, probe and secret are const members, so each instance keeps one secret for its whole
// life.
NativeShellState::NativeShellState(const QString &label, VaultProbe probe, QObject *parent)
    : QObject(parent)
    , m_label(label)
    , m_probe(std::move(probe))
    , m_secret(Totp::newSecret())
{ }

bool NativeShellState::isVault() const
{
    return isVaultLabel(m_label);
}

bool NativeShellState::isVaultLabel(const QString &label)
{
    // Exact, case-sensitive match against the single vault label.
    return label == vaultLabel;
}

QStringList NativeShellState::tiles() const
{
    if (isVault())
        return {QStringLiteral("Library"), QStringLiteral("Shares"), QStringLiteral("Hard pull"),
            QStringLiteral("Audit chain")};
    return {QStringLiteral("Home"), QStringLiteral("Security"), QStringLiteral("Activity")};
}

void NativeShellState::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void NativeShellState::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

void NativeShellState::setStep(qint64 step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void NativeShellState::setCode(const QString &code)
{
    if (m_code == code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

void NativeShellState::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QString NativeShellState::enrollmentUri() const
{
    // The issuer is a copy of the product label.
    return Totp::otpauth(m_label, m_email, m_secret);
}

QString NativeShellState::enrollmentKeyUri() const
{
    return Totp::otpauthKeyUri(m_label, m_email, m_secret);
}

QString NativeShellState::groupedSecret() const
{
    return Totp::chunked(m_secret, 4).join(u' ');
}

bool NativeShellState::isAcceptableSignIn(const QString &email, const QString &password)
{
    // For example, a password of "pässwörd" with precomposed letters counts 8 and passes; a
    // password of "passwor" counts 7 and fails.
    return email.contains(u'@') && characterCount(password) >= 8;
}

void NativeShellState::continueSignIn()
{
    if (!isAcceptableSignIn(m_email, m_password)) {
        setError(signInErrorText);
        return;
    }
    // The error is cleared before setStep because the step change builds the next page, and that
    // page's error line reads error() while it is built.
    setError(QString());
    setStep(enrollStep);
}

void NativeShellState::confirmCode(const QDateTime &now)
{
    // On failure the step stays where it is. Repeating the same error emits nothing, because
    // setError ignores an unchanged value.
    if (Totp::verify(m_secret, m_code, now))
        setStep(homeStep);
    else
        setError(codeErrorText);
}

void NativeShellState::loadVault()
{
    // The returned task is dropped. The coroutine runs up to its first co_await and then gives
    // control back here.
    probeVault();
}

QCoro::Task<> NativeShellState::probeVault()
{
    // Checked after the suspension, since the object may be destroyed while the probe is still
    // running.
    QPointer<NativeShellState> self(this);
    // Copied: the probe must not reach into this object once it is gone.
    const VaultProbe probe = m_probe;
    const QPointer<QObject> lifetime(this);
    // Only the change from 0 to 1 running probes is signalled. For example, two overlapping probes
    // emit once when the first starts and once when both have finished.
    if (++m_vaultProbes == 1)
        Q_EMIT isCheckingVaultChanged();
    const QList<VaultProbe::Line> lines = co_await probe.run(lifetime);
    if (!self)
        co_return;
    // Both lists are rebuilt from the same lines, so index i of vaultLines() and of
    // vaultLinesReached() describe the same service.
    m_vaultLines = VaultProbe::texts(lines);
    m_vaultReached.clear();
    for (const VaultProbe::Line &line : lines)
        m_vaultReached.append(line.reached);
    // The checking row goes with the same redraw that shows the new lines.
    --m_vaultProbes;
    Q_EMIT vaultLinesChanged();
    // Emitted after vaultLinesChanged, and only once no probe is left running.
    if (self && m_vaultProbes == 0)
        Q_EMIT isCheckingVaultChanged();
}
