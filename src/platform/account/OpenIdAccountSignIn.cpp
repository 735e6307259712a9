#include "OpenIdAccountSignIn.h"

#include "OpenIdProtocol.h"
#include "platform/AppPackage.h"
#include "platform/DeferredLibrary.h"
#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "platform/NetworkModule.h"
#include "platform/Timeouts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QSettings>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

#include <optional>

namespace {

QString settingValue(const char *environmentName, const QString &settingsKey)
{
    const QString fromEnvironment = qEnvironmentVariable(environmentName).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // QSettings reads the user's file, then the system-wide one.
    return QSettings().value(settingsKey).toString().trimmed();
}

QString scopeText(const QList<AccountSignIn::Scope> &scopes)
{
    QStringList names {QStringLiteral("openid")};
    for (AccountSignIn::Scope scope : scopes) {
        const QString name
            = scope == AccountSignIn::Scope::FullName ? QStringLiteral("profile") : QStringLiteral("email");
        if (!names.contains(name))
            names.append(name);
    }
    return names.join(QLatin1Char(' '));
}

// The loopback page: one sentence, plain HTML, nothing fetched from elsewhere.
QString pageText(bool cancelled, const QString &applicationName)
{
    const QString name = applicationName.toHtmlEscaped();
    return cancelled
        ? QStringLiteral("<p>Sign-in was cancelled; you can close this page and return to %1.</p>").arg(name)
        : QStringLiteral("<p>You can close this page and return to %1.</p>").arg(name);
}

} // namespace

// One sign-in attempt: what must be undone when it ends early. Deleting `requests`
// aborts the HTTP exchange under way; `woken` resumes a wait for the browser.
class OpenIdAccountSignIn::Attempt final : public QObject
{
    Q_OBJECT
public:
    QPointer<QObject> requests = new QObject(this);
    QPointer<NetworkModule::RedirectListener> listener;
    std::optional<QVariantMap> redirect;
    bool abandoned = false;

    void abandon()
    {
        if (abandoned)
            return;
        abandoned = true;
        delete requests;
        // No redirect is taken from here on; the port is free again at once.
        if (listener)
            listener->close();
        wake();
    }

    void takeRedirect(const QVariantMap &query)
    {
        if (redirect || abandoned)
            return;
        redirect = query;
        wake();
    }

Q_SIGNALS:
    void woken();

private:
    // QCoro resumes a signal's awaiter through a queued call: a second emission before
    // that call runs would resume the finished wait a second time.
    void wake()
    {
        if (m_woken)
            return;
        m_woken = true;
        Q_EMIT woken();
    }
    bool m_woken = false;
};

OpenIdAccountSignIn::Settings OpenIdAccountSignIn::Settings::fromEnvironmentAndSettings()
{
    Settings settings;
    settings.issuer = settingValue("QEL_ACCOUNT_ISSUER", QStringLiteral("account/issuer"));
    settings.clientId = settingValue("QEL_ACCOUNT_CLIENT_ID", QStringLiteral("account/clientId"));
    settings.name = settingValue("QEL_ACCOUNT_NAME", QStringLiteral("account/name"));
    return settings;
}

bool OpenIdAccountSignIn::Settings::isUsable() const
{
    const QUrl url(issuer, QUrl::StrictMode);
    // An issuer is a URL with no query or fragment (OpenID Connect Discovery 2).
    return !clientId.isEmpty() && HostConfig::isAllowedUrl(url) && !url.hasQuery() && !url.hasFragment();
}

OpenIdAccountSignIn::OpenIdAccountSignIn(Settings settings, OpenBrowser openBrowser, HttpClient *http, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_openBrowser(openBrowser ? std::move(openBrowser) : OpenBrowser(&QDesktopServices::openUrl))
    , m_http(http ? http : &HttpClient::shared())
    , m_applicationName(AppPackage::current().displayName.value_or(QStringLiteral("QEL")))
{ }

OpenIdAccountSignIn::~OpenIdAccountSignIn()
{
    cancel();
}

OpenIdAccountSignIn *OpenIdAccountSignIn::fromConfiguration()
{
    Settings settings = Settings::fromEnvironmentAndSettings();
    if (!settings.isUsable())
        return nullptr;
    return new OpenIdAccountSignIn(std::move(settings));
}

QString OpenIdAccountSignIn::accountName() const
{
    return m_settings.name.isEmpty() ? AccountSignIn::accountName() : m_settings.name;
}

bool OpenIdAccountSignIn::isRunning() const
{
    return !m_attempt.isNull();
}

void OpenIdAccountSignIn::cancel()
{
    if (Attempt *attempt = m_attempt) {
        m_attempt = nullptr;
        attempt->abandon();
    }
}

QCoro::Task<bool> OpenIdAccountSignIn::signIn(QList<Scope> scopes)
{
    cancel();
    if (!m_settings.isUsable())
        co_return false;

    // The frame owns the attempt, so it outlives every wait below, whoever ends it.
    auto attempt = std::make_unique<Attempt>();
    m_attempt = attempt.get();
    QTimer::singleShot(m_timeLimit, attempt.get(), &Attempt::abandon);
    QPointer<OpenIdAccountSignIn> self(this);

    const bool succeeded = co_await run(*attempt, std::move(scopes));

    if (self && m_attempt == attempt.get())
        m_attempt = nullptr;
    if (NetworkModule::RedirectListener *listener = attempt->listener) {
        // Stop taking redirects at once, but let the browser finish reading its page. The
        // application owns it meanwhile, so an exit within the grace still frees it.
        listener->close();
        listener->setParent(QCoreApplication::instance());
        QTimer::singleShot(Timeouts::redirectListenerGrace, listener, &QObject::deleteLater);
    }
    // This may run inside the attempt's own abandon(), which must be able to return;
    // an exit before the deferred delete runs still frees it with the application.
    attempt->setParent(QCoreApplication::instance());
    attempt.release()->deleteLater();
    co_return succeeded;
}

QCoro::Task<bool> OpenIdAccountSignIn::run(Attempt &attempt, QList<Scope> scopes)
{
    // Members are copied first: after each wait below, `this` may be gone (the attempt is then abandoned).
    const Settings settings = m_settings;
    HttpClient *http = m_http;
    const OpenBrowser openBrowser = m_openBrowser;
    const QString applicationName = m_applicationName;

    HttpRequest discoveryRequest;
    discoveryRequest.url = OpenIdProtocol::discoveryUrl(settings.issuer);
    discoveryRequest.setHeader("Accept", "application/json");
    discoveryRequest.timeout = Timeouts::openIdRequest;
    discoveryRequest.maxBodyBytes = AnswerLimits::openIdDiscovery;
    const HttpResult discovery = co_await http->send(discoveryRequest, attempt.requests);
    if (attempt.abandoned || !discovery.isSuccessStatus() || discovery.bodyTruncated)
        co_return false;
    const std::optional<OpenIdProtocol::Endpoints> endpoints
        = OpenIdProtocol::readDiscovery(discovery.body, settings.issuer);
    if (!endpoints)
        co_return false;

    // The listener and the browser are QtNetworkAuth's, in the network library.
    const NetworkModule::Functions *network = DeferredLibrary::functions<NetworkModule::Functions>();
    if (!network)
        co_return false;
    NetworkModule::RedirectListener *listener = network->createRedirectListener(&attempt);
    attempt.listener = listener;

    const QString state = QString::fromLatin1(OpenIdProtocol::randomToken());
    const QString nonce = QString::fromLatin1(OpenIdProtocol::randomToken());
    const QByteArray verifier = OpenIdProtocol::randomToken();

    NetworkModule::RedirectListener::Request authorization;
    authorization.authorization = endpoints->authorization;
    authorization.token = endpoints->token;
    authorization.clientId = settings.clientId;
    authorization.scope = scopeText(scopes);
    authorization.state = state;
    authorization.extraParameters.insert(QStringLiteral("code_challenge"), OpenIdProtocol::codeChallenge(verifier));
    authorization.extraParameters.insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    authorization.extraParameters.insert(QStringLiteral("nonce"), nonce);
    // The flow replaces the endpoint's own query, which RFC 6749 3.1 says to keep.
    for (const auto &[name, value] : QUrlQuery(endpoints->authorization).queryItems(QUrl::FullyDecoded)) {
        if (!authorization.extraParameters.contains(name))
            authorization.extraParameters.insert(name, value);
    }
    authorization.openBrowser = openBrowser;
    authorization.pageText = [applicationName](bool cancelled) { return pageText(cancelled, applicationName); };
    authorization.onRedirect = [&attempt](const QVariantMap &query) {
        // Queued: the listener is still writing its page when this returns.
        QMetaObject::invokeMethod(
            &attempt, [&attempt, query] { attempt.takeRedirect(query); }, Qt::QueuedConnection);
    };
    if (!listener->start(authorization))
        co_return false;
    const QString redirectUri = listener->redirectUri();

    if (!attempt.redirect && !attempt.abandoned)
        co_await qCoro(&attempt, &Attempt::woken);
    if (attempt.abandoned || !attempt.redirect)
        co_return false;

    const std::optional<QString> code = OpenIdProtocol::readAuthorizationResponse(
        *attempt.redirect, state, settings.issuer, endpoints->issInAuthorizationResponse);
    if (!code)
        co_return false;

    const QList<QPair<QString, QString>> fields {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), *code},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("client_id"), settings.clientId},
        {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
    };

    HttpRequest tokenRequest;
    tokenRequest.method = HttpRequest::Method::Post;
    tokenRequest.url = endpoints->token;
    tokenRequest.setHeader("Content-Type", "application/x-www-form-urlencoded");
    tokenRequest.setHeader("Accept", "application/json");
    tokenRequest.body = OpenIdProtocol::formEncode(fields);
    tokenRequest.timeout = Timeouts::openIdRequest;
    tokenRequest.maxBodyBytes = AnswerLimits::openIdToken;
    const HttpResult token = co_await http->send(tokenRequest, attempt.requests);
    if (attempt.abandoned || !token.isSuccessStatus() || token.bodyTruncated)
        co_return false;
    // The answer is checked and dropped here; no token outlives this frame.
    co_return OpenIdProtocol::acceptsTokenResponse(
        token.body, settings.issuer, settings.clientId, nonce, QDateTime::currentDateTimeUtc());
}

#include "OpenIdAccountSignIn.moc"
