#include "HttpClient.h"

#include "HostConfig.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>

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

// A line break in a header would let its value start header lines of its own.
bool isSafeHeader(const QByteArray &name, const QByteArray &value)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f || c == ':')
            return false;
    }
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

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

HttpResult refused(const QString &why)
{
    HttpResult result;
    result.error = QNetworkReply::ProtocolUnknownError;
    result.errorString = why;
    return result;
}

} // namespace

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray HttpResult::header(const QByteArray &name) const
{
    QByteArrayList values;
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(header.second);
    }
    return values.join('\n');
}

HttpClient::HttpClient()
    : m_manager(new QNetworkAccessManager)
{
    m_manager->setCookieJar(new NoCookieJar(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_manager->setTransferTimeout(int(defaultTimeout.count()));
}

HttpClient::~HttpClient()
{
    // Deleting a reply leaves its awaiting coroutine suspended for ever; abort instead.
    shutDown();
    delete m_manager;
}

HttpClient &HttpClient::shared()
{
    static HttpClient *client = [] {
        auto *instance = new HttpClient;
        // Replies must go before the application object does. At quit the stores are
        // still alive, so their requests end there, as cancelled, while they can listen.
        if (auto *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, [instance] { instance->shutDown(); });
            QObject::connect(app, &QObject::destroyed, [instance] { delete instance; });
        }
        return instance;
    }();
    return *client;
}

void HttpClient::shutDown()
{
    m_shutDown = true;
    // Aborting resumes a coroutine, which may end others; take the list first.
    const auto inFlight = std::exchange(m_inFlight, {});
    for (const QPointer<QNetworkReply> &reply : inFlight) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

void HttpClient::useSystemProxySettings()
{
    // QtNetwork never asks the proxy for localhost or a loopback address, so plain
    // http to this machine never leaves it.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request, QPointer<QObject> lifetime)
{
    if (!HostConfig::isAllowedUrl(request.url))
        co_return refused(
            QStringLiteral("Refused to send to %1: only https, or http to this machine, is allowed")
                .arg(request.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));

    for (const auto &[name, value] : std::as_const(request.headers)) {
        if (!isSafeHeader(name, value))
            co_return refused(QStringLiteral("Refused a request header with a line break or control character"));
    }
    if (m_shutDown) {
        HttpResult result;
        result.error = QNetworkReply::OperationCanceledError;
        result.errorString = QStringLiteral("The application is closing");
        co_return result;
    }

    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    QNetworkReply *reply = nullptr;
    if (request.method == HttpRequest::Method::Post) {
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto *body = new SingleUseBody(request.body, nullptr);
        reply = m_manager->post(networkRequest, body);
        body->setParent(reply);
    } else {
        reply = m_manager->get(networkRequest);
    }
    // Bounded read-ahead: with the body limit below, an answer costs at most its limit.
    reply->setReadBufferSize(AnswerLimits::readBuffer);
    m_inFlight.removeIf([](const QPointer<QNetworkReply> &r) { return r.isNull(); });
    m_inFlight.append(reply);

    // TLS errors are left unignored: the reply then finishes with SslHandshakeFailedError.
    QByteArray body;
    bool truncated = false;
    bool cancelled = false;
    const qint64 limit = qMax<qint64>(0, request.maxBodyBytes);
    // One byte past the limit is read, so that a body of exactly the limit is not taken for a longer one.
    // Reserved address space costs nothing until written, and spares the copies of growing.
    body.reserve(qMin<qint64>(limit + 1, 64 * AnswerLimits::MiB));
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

    co_await reply;
    QObject::disconnect(lifetimeConnection);
    QObject::disconnect(readConnection);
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
        result.error = reply->error() == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : reply->error();
        result.errorString = reply->errorString();
        // A transfer timeout aborts the reply just as a cancel does; say which it was.
        if (result.error == QNetworkReply::OperationCanceledError && !cancelled && !m_shutDown)
            result.errorString = QStringLiteral("No answer within %1 ms").arg(request.timeout.count());
        // The refused rewind of a POST body: the connection closed before any answer.
        if (result.error == QNetworkReply::ContentReSendError) {
            result.error = QNetworkReply::RemoteHostClosedError;
            result.errorString = QStringLiteral("Connection closed");
        }
    }
    reply->deleteLater();
    co_return result;
}
