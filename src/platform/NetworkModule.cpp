// libqel-network.so: every QtNetwork and QtNetworkAuth call of the application (see
// NetworkModule.h). HttpClient and OpenIdAccountSignIn check what goes out first.
#include "NetworkModule.h"
#include "Timeouts.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QSslError>
#include <QThread>

#include <QCoro/QCoroNetworkReply>

namespace {

// Never store or hand out cookies: the sales portal manages its Cookie header itself.
class NoCookieJar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// The errors QtNetwork derives from an HTTP status: an answer came.
bool isAnswer(QNetworkReply::NetworkError error, int status)
{
    // A redirect status with no usable place to go is still the host's answer.
    if (error == QNetworkReply::ProtocolUnknownError && status >= 300 && status <= 399)
        return true;
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

// The one place QtNetwork's error codes become the client's failure kinds.
HttpResult failureOf(
    const QNetworkReply *reply, bool certificateRejected, bool cancelled, std::chrono::milliseconds timeout)
{
    if (certificateRejected)
        return HttpResult::untrustedCertificate(reply->errorString());
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
        // A transfer timeout aborts the reply just as a cancel does; say which it was.
        return cancelled ? HttpResult::cancelled(reply->errorString())
                         : HttpResult::timedOut(QStringLiteral("No answer within %1 ms").arg(timeout.count()));
    case QNetworkReply::TimeoutError: return HttpResult::timedOut(reply->errorString());
    case QNetworkReply::ContentReSendError:
        // The refused rewind of a POST body: the connection closed before any answer.
        return HttpResult::transportFailure(QStringLiteral("Connection closed"));
    default: return HttpResult::transportFailure(reply->errorString());
    }
}

// QtNetwork's thread is given a request at once, but is mostly woken on this processor,
// where it waits until the window's thread pauses: yield to it now, or the work that
// follows (the screen the action opened being built) holds the request back. A body then
// reaches that thread through this thread's event loop: hand it over now too, when asked.
void handOver(QNetworkReply *reply, bool hasBody)
{
    QThread::yieldCurrentThread();
    if (!hasBody)
        return;
    QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
    QThread::yieldCurrentThread();
}

// A request body that can be read once. QtNetwork sends a request again when the
// connection closes before the answer (a keep-alive connection the host had just
// dropped), and rewinds the body for it; this body refuses the rewind once read, so
// the resend ends with ContentReSendError and the POST has gone out at most once.
class SingleUseBody final : public QIODevice
{
public:
    SingleUseBody(const QByteArray &data, QObject *parent)
        : QIODevice(parent)
        , m_data(data)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool reset() override { return !m_handedOut && QIODevice::reset(); }
    bool seek(qint64 pos) override { return (!m_handedOut || pos == this->pos()) && QIODevice::seek(pos); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_data.size() - pos());
        if (count <= 0)
            return m_data.size() > pos() ? 0 : -1;
        memcpy(data, m_data.constData() + pos(), size_t(count));
        m_handedOut = true;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_data;
    bool m_handedOut = false;
};

// The request QtNetwork is given for `url`. A connection is shared only by requests
// alike in what it was opened for (here, whether HTTP/2 may be used), so requests
// and connections opened ahead are made here alike.
QNetworkRequest networkRequestFor(const QUrl &url)
{
    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // HTTP/1.1 only. A screen's requests go one after another over one kept-alive
    // connection, so HTTP/2's streams would save no round trip; and the test hosts (Qt
    // HTTP Server 6.4) speak HTTP/1.1 alone, so the POST-once rule, repeated Set-Cookie
    // lines and the bounded read buffer are proven over HTTP/1.1 only.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return networkRequest;
}

class QtNetworkTransport final : public NetworkModule::Transport
{
public:
    QtNetworkTransport()
    {
        m_manager.setCookieJar(new NoCookieJar(&m_manager));
        m_manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        m_manager.setTransferTimeout(int(Timeouts::request.count()));
    }

    ~QtNetworkTransport() override
    {
        // Deleting a reply leaves its awaiting coroutine suspended for ever; abort instead.
        shutDown();
    }

    void shutDown() override
    {
        m_shutDown = true;
        // Aborting resumes a coroutine, which may end others; take the list first.
        const auto inFlight = std::exchange(m_inFlight, {});
        for (const QPointer<QNetworkReply> &reply : inFlight) {
            if (reply && reply->isRunning())
                reply->abort();
        }
    }

    QCoro::Task<HttpResult> send(HttpRequest request, QPointer<QObject> lifetime) override;

    void connectAhead(const QUrl &origin) override
    {
        if (m_shutDown)
            return;
        // What connectToHost() and connectToHostEncrypted() do, with the attributes of
        // send()'s requests: the former leaves HTTP/2 allowed, and a plain http request
        // would then open a connection of its own. QtNetwork opens the connection (and
        // its TLS session) for a "preconnect-" request and sends nothing on it.
        QUrl preconnect;
        preconnect.setScheme(QLatin1String("preconnect-") + origin.scheme());
        preconnect.setHost(origin.host());
        preconnect.setPort(origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80));
        QNetworkReply *reply = m_manager.get(networkRequestFor(preconnect));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

private:
    QNetworkAccessManager m_manager;
    QList<QPointer<QNetworkReply>> m_inFlight;
    bool m_shutDown = false;
};

QCoro::Task<HttpResult> QtNetworkTransport::send(HttpRequest request, QPointer<QObject> lifetime)
{
    QNetworkRequest networkRequest = networkRequestFor(request.url);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    QNetworkReply *reply = nullptr;
    if (request.method == HttpRequest::Method::Post) {
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto *body = new SingleUseBody(request.body, nullptr);
        reply = m_manager.post(networkRequest, body);
        body->setParent(reply);
    } else {
        reply = m_manager.get(networkRequest);
    }
    // Bounded read-ahead: with the body limit below, an answer costs at most its limit.
    reply->setReadBufferSize(AnswerLimits::readBuffer);
    m_inFlight.removeIf([](const QPointer<QNetworkReply> &r) { return r.isNull(); });
    m_inFlight.append(reply);

    // TLS errors are left unignored: the reply then finishes with SslHandshakeFailedError.
    bool certificateRejected = false;
    const auto tlsConnection = QObject::connect(
        reply, &QNetworkReply::sslErrors, reply, [&certificateRejected] { certificateRejected = true; });
    QByteArray body;
    bool truncated = false;
    bool cancelled = false;
    const qint64 limit = qMax<qint64>(0, request.maxBodyBytes);
    // One byte past the limit is read, so that a body of exactly the limit is not taken for a longer one.
    // Reserved address space costs nothing until written, and spares the copies of growing.
    body.reserve(qMin<qint64>(limit + 1, AnswerLimits::largestReserve));
    auto take = [reply, &body, &truncated, limit] {
        if (truncated || !reply->isOpen())
            return;
        // read(n) allocates n bytes up front; ask only for what is there.
        body += reply->read(qMin(reply->bytesAvailable(), limit + 1 - body.size()));
        if (body.size() > limit) {
            body.truncate(limit);
            truncated = true;
            reply->abort();
        }
    };
    const auto readConnection = QObject::connect(reply, &QIODevice::readyRead, reply, take);
    QMetaObject::Connection lifetimeConnection;
    if (lifetime) {
        lifetimeConnection = QObject::connect(lifetime.data(), &QObject::destroyed, reply, [reply, &cancelled] {
            // A reply that already finished keeps its own outcome.
            if (!reply->isRunning())
                return;
            cancelled = true;
            reply->abort();
        });
    }

    handOver(reply, request.method == HttpRequest::Method::Post);
    co_await reply;
    QObject::disconnect(lifetimeConnection);
    QObject::disconnect(readConnection);
    QObject::disconnect(tlsConnection);
    take();

    HttpResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status is an answer, not a transport failure, and so is a body cut
    // short on purpose. Everything else (no connection, TLS, a redirect to another
    // origin, a proxy, a body broken off or timed out) is a transport failure.
    if (status.isValid() && (truncated || isAnswer(reply->error(), status.toInt()))) {
        result.hasHttpStatus = true;
        result.status = status.toInt();
        result.headers = reply->rawHeaderPairs();
        result.body = body;
        result.bodyTruncated = truncated;
    } else {
        result = failureOf(reply, certificateRejected, cancelled || m_shutDown, request.timeout);
    }
    reply->deleteLater();
    co_return result;
}

class OAuthRedirectListener final : public NetworkModule::RedirectListener
{
public:
    using RedirectListener::RedirectListener;

    bool start(const Request &request) override
    {
        // RFC 8252 7.3: the loopback interface alone, on a port the system picks.
        m_listener = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, this);
        if (!m_listener->isListening())
            return false;

        auto *flow = new QOAuth2AuthorizationCodeFlow(this);
        flow->setClientIdentifier(request.clientId);
        flow->setAuthorizationUrl(request.authorization);
        flow->setAccessTokenUrl(request.token);
        flow->setScope(request.scope);
        // The flow's own state comes from a time-seeded generator; the caller's from the system's random source.
        flow->setState(request.state);
        flow->setReplyHandler(m_listener);
        // Qt 6.4 knows no PKCE (RFC 7636) or nonce: they go in through the parameter hook,
        // where the flow's own parameters win.
        flow->setModifyParametersFunction(
            [extra = request.extraParameters](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *parameters) {
                if (stage != QAbstractOAuth::Stage::RequestingAuthorization)
                    return;
                for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
                    if (!parameters->contains(it.key()))
                        parameters->insert(it.key(), it.value());
                }
            });

        bool browserOpened = false;
        const auto showing = connect(flow, &QAbstractOAuth::authorizeWithBrowser, this,
            [&browserOpened, &request](const QUrl &url) { browserOpened = request.openBrowser(url); });
        flow->grant();
        disconnect(showing);
        // The caller exchanges the code through the application's HTTP client (one POST,
        // a bounded answer), so the redirect is taken from the listener instead of the flow.
        QObject::disconnect(m_listener, &QAbstractOAuthReplyHandler::callbackReceived, flow,
            &QAbstractOAuth2::authorizationCallbackReceived);
        if (!browserOpened)
            return false;

        connect(m_listener, &QAbstractOAuthReplyHandler::callbackReceived, this,
            [this, onRedirect = request.onRedirect, pageText = request.pageText](const QVariantMap &query) {
                // Anything else the browser asks the port for (an icon, say) is no answer.
                if (!query.contains(QStringLiteral("state")) && !query.contains(QStringLiteral("code"))
                    && !query.contains(QStringLiteral("error")))
                    return;
                m_listener->setCallbackText(pageText(query.contains(QStringLiteral("error"))));
                onRedirect(query);
            });
        return true;
    }

    QString redirectUri() const override { return m_listener ? m_listener->callback() : QString(); }

    void close() override
    {
        if (!m_listener)
            return;
        m_listener->close();
        QObject::disconnect(m_listener, &QAbstractOAuthReplyHandler::callbackReceived, this, nullptr);
    }

private:
    QPointer<QOAuthHttpServerReplyHandler> m_listener;
};

const NetworkModule::Functions functions {
    []() -> NetworkModule::Transport * { return new QtNetworkTransport; },
    [](QObject *parent) -> NetworkModule::RedirectListener * { return new OAuthRedirectListener(parent); },
    // QtNetwork never asks the proxy for localhost or a loopback address, so plain
    // http to this machine never leaves it.
    [] { QNetworkProxyFactory::setUseSystemConfiguration(true); },
};

} // namespace

extern "C" Q_DECL_EXPORT const NetworkModule::Functions *qel_network_functions()
{
    return &functions;
}
