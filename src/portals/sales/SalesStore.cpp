#include "SalesStore.h"

#include "platform/AfterFirstFrame.h"
#include "platform/FailureText.h"
#include "platform/JsonRecord.h"
#include "platform/LastingThreadPool.h"
#include "platform/Preferences.h"
#include "security/attest/AttestClient.h"
#include "security/attest/SalesAttest.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <cstdio>
#include <utility>

namespace {

// A host's error text is shown under the password field; keep a hostile one from flooding it.
constexpr qsizetype maxErrorTextLength = 500;

// The stored session: the cookie with the e-mail it was issued for, in one item, so that a
// restart never adopts one user's cookie under another's address when a sign-out's delete
// and the next sign-in's write both missed the keyring.
QString sessionItem(const QString &cookie, const QString &email)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{QStringLiteral("cookie"), cookie}, {QStringLiteral("email"), email}})
            .toJson(QJsonDocument::Compact));
}

// The cookie of a stored session issued for exactly `email`, or nothing.
std::optional<QString> cookieFor(const QString &item, const QString &email)
{
    JsonRecord session = JsonRecord::parse(item.toUtf8());
    const QString cookie = session.text("cookie");
    const QString issuedFor = session.text("email");
    if (!session.held() || issuedFor != email)
        return std::nullopt;
    return cookie;
}

} // namespace

std::optional<QByteArray> SalesStore::sidCookie(const HttpResult &result)
{
    bool present = false;
    for (const auto &[name, value] : result.headers) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) != 0)
            continue;
        present = true;
        for (const QByteArray &line : value.split('\n')) {
            for (const QByteArray &rawPiece : line.split(';')) {
                QByteArray piece = rawPiece;
                while (!piece.isEmpty() && (piece.front() == ' ' || piece.front() == '\t'))
                    piece.remove(0, 1);
                while (!piece.isEmpty() && (piece.back() == ' ' || piece.back() == '\t'))
                    piece.chop(1);
                if (piece.startsWith("sid=") && HttpRequest::isSafeHeaderValue(piece))
                    return piece;
            }
        }
    }
    if (!present)
        return std::nullopt;
    return QByteArray();
}

QString SalesStore::hostErrorText(const QByteArray &body)
{
    JsonRecord answer = JsonRecord::parse(body);
    QString text = answer.optionalText("error").value_or(QString());
    if (text.size() > maxErrorTextLength) {
        // Never keep half of a surrogate pair: it would show as a broken glyph.
        const bool splitsPair
            = text.at(maxErrorTextLength - 1).isHighSurrogate() && text.at(maxErrorTextLength).isLowSurrogate();
        text = text.left(maxErrorTextLength - (splitsPair ? 1 : 0)) + QChar(0x2026);
    }
    return text;
}

namespace {

// The fetches' only report: one line on standard output. Callers pass the
// transport's description alone, never a header or a body.
void writeLogLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Whether a fetched list's answer is whole and worth decoding; a failed transfer
// is logged as the fetch of `what`, a cut-off body is dropped quietly.
bool isWholeAnswer(const HttpResult &result, const QString &what)
{
    if (result.transportFailed()) {
        writeLogLine(QStringLiteral("Failed to fetch %1: ").arg(what) + result.errorString);
        return false;
    }
    return !result.bodyTruncated;
}

} // namespace

SalesStore::SalesStore(
    HostConfig hosts, HttpClient *http, AttestClient *attest, std::optional<SecureStore> secureStore, QObject *parent)
    : QObject(parent)
    , m_hosts(std::move(hosts))
    , m_http(http ? http : &HttpClient::shared())
    , m_attest(attest ? attest : &SalesAttest::shared())
    , m_secureStore(secureStore ? std::move(*secureStore) : SecureStore(SalesAttest::serviceName()))
{
    const QVariant email = QSettings().value(QLatin1String(emailSettingKey));
    if (email.isValid()) {
        m_isSignedIn = true;
        m_currentUserEmail = email.toString();
        m_isRestoring = true;
        // The screen is chosen from the settings; the keyring is asked once it is up.
        AfterFirstFrame::run(this, [this] { restoreSession(); });
    } else {
        m_signOutCheckPending = true;
        AfterFirstFrame::run(this, [this] { finishInterruptedSignOut(); });
    }
}

SalesStore::~SalesStore()
{
    // A run too short to reach it still finishes an interrupted sign-out.
    finishInterruptedSignOut();
    // Writes already made still reach the store.
    SecureItem::writeQueue().waitForDone();
}

SalesStore &SalesStore::shared()
{
    // Lives as long as the application object; created on first use.
    static SalesStore *store
        = new SalesStore(HostConfig::shared(), nullptr, nullptr, std::nullopt, QCoreApplication::instance());
    return *store;
}

QFuture<std::optional<QString>> SalesStore::readSecure(const SecureStore &store, const QString &account)
{
    return runInTurn(SecureItem::writeQueue(), [store, account] { return store.read(account); });
}

QFuture<void> SalesStore::writeSecure(const SecureStore &store, const QString &account, const QString &value)
{
    return runInTurn(SecureItem::writeQueue(), [store, account, value] { store.write(account, value); });
}

QFuture<void> SalesStore::storeEmail(const std::optional<QString> &email)
{
    // Saving the settings syncs them to disk, which can take tens of milliseconds.
    return runInTurn(SecureItem::writeQueue(), [email] {
        if (email)
            Preferences::setText(QLatin1String(emailSettingKey), *email);
        else
            Preferences::remove(QLatin1String(emailSettingKey));
    });
}

QFuture<std::optional<QString>> SalesStore::readTicket()
{
    const SecureItem &ticket = m_attest->ticketItem();
    if (const std::optional<std::optional<QString>> copy = ticket.remembered())
        return QtFuture::makeReadyFuture(*copy);
    // Not known yet: read in the queue's order, so a delete queued before it is seen.
    return runInTurn(SecureItem::writeQueue(), [ticket] { return ticket.read(); });
}

QCoro::Task<> SalesStore::restoreSession()
{
    QPointer<SalesStore> self(this);
    const quint64 generation = m_sessionGeneration;
    const std::optional<QString> item = co_await readSecure(m_secureStore, QLatin1String(cookieAccount));
    if (!self)
        co_return;
    if (generation == m_sessionGeneration) {
        const std::optional<QString> cookie = item ? cookieFor(*item, m_currentUserEmail) : std::nullopt;
        if (cookie && !cookie->isEmpty() && HttpRequest::isSafeHeaderValue(cookie->toLatin1())) {
            m_sessionCookie = *cookie;
        } else {
            setSignedIn(false); // as after a 401: the e-mail stays for the next sign-in
            // Another user's session, or one that names no user, is never used again.
            if (item)
                writeSecure(m_secureStore, QLatin1String(cookieAccount), QString());
        }
    }
    m_isRestoring = false;
    Q_EMIT isRestoringChanged();
}

void SalesStore::finishInterruptedSignOut()
{
    if (!std::exchange(m_signOutCheckPending, false))
        return;
    // Sign-in writes the e-mail before the cookie and sign-out removes it first, so a
    // cookie without an e-mail is a sign-out whose delete did not reach the store
    // (locked or gone at the time): finish it instead of ever coming back signed in.
    // It runs on the keyring's write queue, ahead of any later sign-in's write, and needs no
    // resume. The ticket's delete is queued from there, not waited for: the queue is busy with us.
    runInTurn(SecureItem::writeQueue(), [store = m_secureStore, ticket = m_attest->ticketItem()] {
        const std::optional<QString> cookie = store.read(QLatin1String(cookieAccount));
        if (cookie && !cookie->isEmpty()) {
            store.write(QLatin1String(cookieAccount), QString());
            ticket.writeInBackground(QString());
        }
    });
}

QCoro::Task<bool> SalesStore::sessionRestored()
{
    if (!m_isRestoring)
        co_return true;
    QPointer<SalesStore> self(this);
    const quint64 generation = m_sessionGeneration;
    co_await qCoro(this, &SalesStore::isRestoringChanged);
    co_return self && (m_isSignedIn || generation != m_sessionGeneration);
}

QCoro::Task<> SalesStore::setSession(QString cookie, QString email)
{
    // The check is about what an earlier run left: it goes ahead of this session's writes.
    finishInterruptedSignOut();
    ++m_sessionGeneration;
    m_sessionCookie = cookie;
    setSignedIn(true);
    setCurrentUserEmail(email);
    storeEmail(email);
    co_await writeSecure(m_secureStore, QLatin1String(cookieAccount), sessionItem(cookie, email));
}

QCoro::Task<> SalesStore::signOut()
{
    finishInterruptedSignOut();
    ++m_sessionGeneration;
    m_sessionCookie.clear();
    setSignedIn(false);
    setCurrentUserEmail(QString());
    setDeals({});
    setApprovals({});
    setOverdueInvoices({});
    // All three are queued now, before anything can read them; the queue keeps their order.
    // The ticket's copy goes at once, so the attestation client sends it no more either.
    storeEmail(std::nullopt);
    writeSecure(m_secureStore, QLatin1String(cookieAccount), QString());
    QFuture<void> ticketDeleted = m_attest->ticketItem().writeInBackground(QString());
    co_await ticketDeleted;
}

QCoro::Task<> SalesStore::applyHeaders(HttpRequest &request)
{
    request.setHeader("Accept", "application/json");
    if (!m_sessionCookie.isEmpty())
        request.setHeader("Cookie", m_sessionCookie.toLatin1());
    const std::optional<QString> ticket = co_await readTicket();
    if (ticket && !ticket->isEmpty() && HttpRequest::isSafeHeaderValue(ticket->toUtf8()))
        request.setHeader("X-Sales-Attestation", ticket->toUtf8());
}

bool SalesStore::failSignIn(const QString &message)
{
    setErrorMessage(message);
    setLoading(false);
    return false;
}

QCoro::Task<bool> SalesStore::loginWithPassword(QString email, QString password)
{
    QPointer<SalesStore> self(this);
    const std::optional<QUrl> url = m_hosts.url(HostConfig::Role::Sales, QStringLiteral("/api/auth/password"));
    if (!url) {
        setErrorMessage(QString());
        co_return false;
    }
    HttpRequest request;
    request.url = *url;
    request.method = HttpRequest::Method::Post;
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(
        QJsonObject {{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}})
                       .toJson(QJsonDocument::Compact);
    request.maxBodyBytes = AnswerLimits::small;

    // The password leaves first; the form shows that it waits in the same frame.
    QCoro::Task<HttpResult> sending = m_http->send(std::move(request));
    setLoading(true);
    setErrorMessage(QString());
    const HttpResult result = co_await std::move(sending);
    if (!self)
        co_return false;

    if (!result.hasHttpStatus) {
        co_return failSignIn(result.errorString.isEmpty()
                ? QStringLiteral("Invalid network response")
                : FailureText::transport(QStringLiteral("sales host"), result));
    }
    if (!result.isSuccessStatus()) {
        // An empty "error" text would show a failure as nothing at all.
        // A cut-off body is unreadable, whatever part of it arrived.
        const QString hostText = result.bodyTruncated ? QString() : hostErrorText(result.body);
        co_return failSignIn(
            hostText.isEmpty() ? QStringLiteral("Sign-in failed (HTTP %1)").arg(result.status) : hostText);
    }

    const std::optional<QByteArray> cookie = sidCookie(result);
    if (cookie && cookie->isEmpty()) {
        // The host said yes but handed out no session: that is no sign-in.
        co_return failSignIn(QStringLiteral("Sign-in failed (no session)"));
    }
    // The dashboard comes at once; the session is stored off the window's thread meanwhile.
    QCoro::Task<> stored
        = setSession(cookie ? QString::fromLatin1(*cookie) : QStringLiteral("sid=authenticated"), email);

    co_await m_attest->refresh();
    co_await stored;
    if (!self)
        co_return true;
    setLoading(false);
    co_return true;
}

QCoro::Task<std::optional<HttpResult>> SalesStore::get(QString path, QPointer<QObject> lifetime)
{
    QPointer<SalesStore> self(this);
    const bool bound = !lifetime.isNull();
    const std::optional<QUrl> url = m_hosts.url(HostConfig::Role::Sales, path);
    if (!url)
        co_return std::nullopt;
    // A fetch made while the stored cookie is still being read goes with it, or not at all.
    bool restored = co_await sessionRestored();
    if (!restored)
        co_return std::nullopt;
    if (!self || (bound && !lifetime))
        co_return std::nullopt;
    HttpRequest request;
    request.url = *url;
    request.method = HttpRequest::Method::Get;
    request.maxBodyBytes = AnswerLimits::list;
    co_await applyHeaders(request);
    if (!self || (bound && !lifetime))
        co_return std::nullopt;
    HttpResult result = co_await m_http->send(std::move(request), lifetime);
    // A screen that left takes its request with it; that is no failure of the host.
    if (!self || (bound && !lifetime))
        co_return std::nullopt;
    co_return result;
}

QCoro::Task<> SalesStore::fetchDeals(QPointer<QObject> lifetime)
{
    QPointer<SalesStore> self(this);
    const std::optional<HttpResult> result = co_await get(QStringLiteral("/api/deals"), lifetime);
    if (!self || !result)
        co_return;
    if (!result->transportFailed() && result->status == 401) {
        // The session ended; the cookie and the lists stay until a sign-out.
        setSignedIn(false);
        co_return;
    }
    if (!isWholeAnswer(*result, QStringLiteral("deals")))
        co_return;
    if (const auto deals = decodeSalesDeals(result->body))
        setDeals(*deals);
}

QCoro::Task<> SalesStore::fetchApprovals(QPointer<QObject> lifetime)
{
    QPointer<SalesStore> self(this);
    const std::optional<HttpResult> result = co_await get(QStringLiteral("/api/approvals"), lifetime);
    if (!self || !result)
        co_return;
    if (!isWholeAnswer(*result, QStringLiteral("approvals")))
        co_return;
    if (const auto approvals = decodeSalesApprovals(result->body))
        setApprovals(*approvals);
}

QCoro::Task<> SalesStore::fetchFinance(QPointer<QObject> lifetime)
{
    QPointer<SalesStore> self(this);
    const std::optional<HttpResult> result = co_await get(QStringLiteral("/api/finance/workspace"), lifetime);
    if (!self || !result)
        co_return;
    if (!isWholeAnswer(*result, QStringLiteral("finance")))
        co_return;
    const std::optional<SalesFinanceData> finance = SalesFinanceData::fromBody(result->body);
    if (!finance)
        co_return;
    setQueueCount(finance->queue ? finance->queue->size() : 0);
    setOverdueInvoices(finance->overdue.value_or(QList<SalesInvoiceItem>()));
}

void SalesStore::setDeals(const QList<SalesDealItem> &deals)
{
    m_deals = deals;
    Q_EMIT dealsChanged();
}

void SalesStore::setApprovals(const QList<SalesApprovalItem> &approvals)
{
    m_approvals = approvals;
    Q_EMIT approvalsChanged();
}

void SalesStore::setOverdueInvoices(const QList<SalesInvoiceItem> &invoices)
{
    m_overdueInvoices = invoices;
    Q_EMIT overdueInvoicesChanged();
}

void SalesStore::setQueueCount(qint64 count)
{
    if (m_queueCount == count)
        return;
    m_queueCount = count;
    Q_EMIT queueCountChanged();
}

void SalesStore::setSignedIn(bool signedIn)
{
    if (m_isSignedIn == signedIn)
        return;
    m_isSignedIn = signedIn;
    Q_EMIT isSignedInChanged();
}

void SalesStore::setCurrentUserEmail(const QString &email)
{
    if (m_currentUserEmail == email)
        return;
    m_currentUserEmail = email;
    Q_EMIT currentUserEmailChanged();
}

void SalesStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void SalesStore::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}
