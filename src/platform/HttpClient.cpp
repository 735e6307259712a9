/*
 * Sends HTTP requests through a transport that the network library creates, loading that library
 * on first need. send refuses disallowed URLs and unsafe headers, then gets the transport, loading
 * the library if no earlier call did, and hands the request on. connectAhead warms a connection to
 * each origin at most once, loading the library on a worker thread when no transport exists yet.
 * shutDown marks the client closed so later sends end as cancelled, and shuts down the transport.
 * The shared instance is tied to the application's quit and destruction.
 */
#include "HttpClient.h"

#include "HostConfig.h"

#include "AfterFirstFrame.h"
#include "DeferredLibrary.h"
#include "NetworkModule.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Scheme, host and port only, so every path on one host shares one entry in m_origins.
QUrl originOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

bool HttpRequest::isSafeHeaderValue(const QByteArray &value)
{
    for (const char c : value) {
        // Tab is the only control character let through; CR or LF would let a value begin a new
        // header line.
        if ((uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f)
            return false;
    }
    return true;
}

bool HttpRequest::isSafeHeader(const QByteArray &name, const QByteArray &value)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        // Spaces, control bytes, bytes from 0x7f up and the colon cannot appear in a header name.
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f || c == ':')
            return false;
    }
    return isSafeHeaderValue(value);
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Names match case-insensitively, so setting "content-type" replaces an earlier "Content-Type"
    // value in place and keeps its position.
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
    // Returns the first match only, unlike HttpResult::header, which joins every match.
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
    // Repeated headers come back joined with newlines, so two values "a" and "b" give "a\nb"; the
    // result is empty when no header matches.
    return values.join('\n');
}

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    shutDown();
}

HttpClient &HttpClient::shared()
{
    // Kept on the heap and, when an application exists, deleted together with it rather than at
    // static destruction.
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
    // connectAhead and its pending library loads also check this flag, and do nothing once it is
    // set.
    m_shutDown = true;
    if (m_transport)
        m_transport->shutDown();
}

void HttpClient::useSystemProxySettings()
{
    if (const NetworkModule::Functions *network = DeferredLibrary::functions<NetworkModule::Functions>())
        network->useSystemProxySettings();
}

void HttpClient::prepareAfterFirstFrame()
{
    // The proxy setup, which also loads the network library, runs on a pool thread after the first
    // paint, so it neither delays that frame nor blocks the window's thread.
    AfterFirstFrame::run(
        QCoreApplication::instance(), [] { QThreadPool::globalInstance()->start([] { useSystemProxySettings(); }); });
}

NetworkModule::Transport *HttpClient::transport()
{
    if (!m_transport) {
        // When the library cannot be loaded, the transport stays null; later calls ask functions
        // again, which returns its cached null at once.
        if (const NetworkModule::Functions *network = DeferredLibrary::functions<NetworkModule::Functions>())
            m_transport.reset(network->createTransport());
    }
    return m_transport.get();
}

void HttpClient::connectAhead(const QUrl &url)
{
    const QUrl origin = originOf(url);
    // The origin is recorded before any connection exists, so a second call for the same origin
    // does nothing, even while the load is still pending.
    if (m_shutDown || !HostConfig::isAllowedUrl(url) || m_origins.contains(origin))
        return;
    m_origins.insert(origin);
    if (m_transport) {
        m_transport->connectAhead(origin);
        return;
    }
    // Loading the library takes a while the window's thread should not wait.
    auto *load = new QFutureWatcher<const NetworkModule::Functions *>(&m_loads);
    QObject::connect(load, &QFutureWatcherBase::finished, &m_loads, [this, load, origin] {
        load->deleteLater();
        // The worker's load has already cached the table, so transport() only has to create the
        // transport here.
        if (!m_shutDown && transport())
            m_transport->connectAhead(origin);
    });
    // The future's result goes unused; the load matters only because it leaves the table cached
    // for transport().
    load->setFuture(QtConcurrent::run(&DeferredLibrary::functions<NetworkModule::Functions>));
}

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request, QPointer<QObject> lifetime)
{
    if (!HostConfig::isAllowedUrl(request.url))
        co_return HttpResult::refusedByPolicy(
            QStringLiteral("Refused to send to %1: only https, or http to this machine, is allowed")
                .arg(request.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));

    // A single unsafe header refuses the whole request before anything is sent.
    for (const auto &[name, value] : std::as_const(request.headers)) {
        if (!HttpRequest::isSafeHeader(name, value))
            co_return HttpResult::refusedByPolicy(
                QStringLiteral("Refused a request header with a line break or control character"));
    }
    if (m_shutDown)
        co_return HttpResult::cancelled(QStringLiteral("The application is closing"));
    // Mostly loaded on a worker by now (prepareAfterFirstFrame); else this waits for it.
    NetworkModule::Transport *network = transport();
    if (!network)
        co_return HttpResult::transportFailure(QStringLiteral("The network library could not be loaded"));
    // Recorded so that a later connectAhead for this origin does nothing.
    m_origins.insert(originOf(request.url));
    co_return co_await network->send(std::move(request), lifetime);
}
