#include "HttpClient.h"

#include "HostConfig.h"

#include "AfterFirstFrame.h"
#include "NetworkModule.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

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

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    shutDown();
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
    if (m_transport)
        m_transport->shutDown();
}

void HttpClient::useSystemProxySettings()
{
    if (const NetworkModule::Functions *network = NetworkModule::functions())
        network->useSystemProxySettings();
}

void HttpClient::prepareAfterFirstFrame()
{
    AfterFirstFrame::run(
        QCoreApplication::instance(), [] { QThreadPool::globalInstance()->start([] { useSystemProxySettings(); }); });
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
    if (!m_transport) {
        // Mostly loaded on a worker by now (prepareAfterFirstFrame); else this waits for it.
        const NetworkModule::Functions *network = NetworkModule::functions();
        if (!network) {
            HttpResult result;
            result.error = QNetworkReply::UnknownNetworkError;
            result.errorString = QStringLiteral("The network library could not be loaded");
            co_return result;
        }
        m_transport.reset(network->createTransport());
    }
    // The transport's own task is a local: g++ 12 mishandles temporaries inside co_await expressions.
    QCoro::Task<HttpResult> sending = m_transport->send(std::move(request), lifetime);
    HttpResult result = co_await sending;
    co_return result;
}
