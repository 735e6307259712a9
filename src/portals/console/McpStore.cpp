#include "McpStore.h"

#include "platform/FailureText.h"
#include "platform/HttpClient.h"
#include "platform/JsonRecord.h"
#include "security/attest/AttestClient.h"
#include "security/attest/AttestedRequest.h"
#include "security/attest/QelAppAttest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUuid>

namespace {

const QString toolsPath = QStringLiteral("/api/mcp/tools");
const QString executePath = QStringLiteral("/api/mcp/execute");

} // namespace

McpStore::McpStore(HostConfig hosts, HttpClient *http, AttestClient *attest, QObject *parent)
    : QObject(parent)
    , m_hosts(std::move(hosts))
    , m_http(http ? http : &HttpClient::shared())
    , m_attest(attest ? attest : &QelAppAttest::shared())
{ }

McpStore &McpStore::shared()
{
    static McpStore *store = new McpStore;
    return *store;
}

void McpStore::setPrompt(const QString &prompt)
{
    if (prompt == m_prompt)
        return;
    m_prompt = prompt;
    Q_EMIT promptChanged();
}

void McpStore::setSignedIn(bool signedIn)
{
    if (signedIn == m_isSignedIn)
        return;
    m_isSignedIn = signedIn;
    Q_EMIT isSignedInChanged();
}

void McpStore::setCurrentEmail(const QString &email)
{
    if (email == m_currentEmail)
        return;
    m_currentEmail = email;
    Q_EMIT currentEmailChanged();
}

void McpStore::setExecuting(bool executing)
{
    if (executing == m_isExecuting)
        return;
    m_isExecuting = executing;
    Q_EMIT isExecutingChanged();
}

void McpStore::setResultText(const QString &text)
{
    if (text == m_resultText)
        return;
    m_resultText = text;
    Q_EMIT resultTextChanged();
}

void McpStore::setErrorMessage(const QString &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void McpStore::setTools(const QList<McpToolItem> &tools, bool builtIn)
{
    // Always announce: a reload is news to the screen even when the list is the same.
    m_tools = tools;
    m_showsBuiltInTools = builtIn;
    Q_EMIT toolsChanged();
}

void McpStore::setBuiltInTools()
{
    setTools(McpToolItem::builtIn(), true);
}

void McpStore::finishWithError(const QString &message)
{
    setErrorMessage(message);
    setExecuting(false);
}

QCoro::Task<> McpStore::loadTools(QPointer<QObject> lifetime)
{
    QPointer<McpStore> self(this);
    AttestedRequest::Build build = [self]() -> std::optional<HttpRequest> {
        const std::optional<QUrl> url = self ? self->m_hosts.url(HostConfig::Role::Tools, toolsPath) : std::nullopt;
        if (!url)
            return std::nullopt;
        HttpRequest request = AttestedRequest::read(*url);
        request.maxBodyBytes = AnswerLimits::list;
        return request;
    };
    const std::optional<HttpResult> result
        = co_await AttestedRequest::send(*m_attest, *m_http, std::move(build), lifetime);
    if (!self || !result)
        co_return;
    // A screen that left during the handshake has cancelled the load: nothing is sent.
    // A list cut off at its limit could not be read, like any other broken answer.
    if (result->transportFailed() || result->bodyTruncated) {
        setBuiltInTools();
        co_return;
    }
    // Any status: a decodable list is the host's list.
    if (const std::optional<QList<McpToolItem>> tools = decodeMcpToolList(result->body))
        setTools(*tools);
    else
        setBuiltInTools();
}

QCoro::Task<> McpStore::executePrompt()
{
    if (m_prompt.trimmed().isEmpty())
        co_return;
    QPointer<McpStore> self(this);

    setExecuting(true);
    setErrorMessage(QString());
    setResultText(QString());

    QString refusal;
    AttestedRequest::Build build = [self, &refusal]() -> std::optional<HttpRequest> {
        if (!self)
            return std::nullopt;
        const std::optional<QUrl> url = self->m_hosts.url(HostConfig::Role::Tools, executePath);
        if (!url) {
            refusal = QStringLiteral("Invalid endpoint URL");
            return std::nullopt;
        }
        // The prompt as it is now, after the wait, untrimmed.
        const std::optional<QByteArray> body = mcpExecutionBody(self->m_prompt, newMcpSessionId());
        if (!body) {
            refusal = QStringLiteral("Failed to serialize payload");
            return std::nullopt;
        }
        HttpRequest request = AttestedRequest::write(*url, *body);
        request.maxBodyBytes = AnswerLimits::executeResult;
        return request;
    };
    const std::optional<HttpResult> result = co_await AttestedRequest::send(*m_attest, *m_http, std::move(build));
    if (!self)
        co_return;
    if (!result) {
        finishWithError(refusal);
        co_return;
    }
    if (result->transportFailed()) {
        // A failure must be visible: never leave both texts empty.
        finishWithError(FailureText::transport(QStringLiteral("tools host"), *result));
        co_return;
    }
    if (!result->isSuccessStatus()) {
        finishWithError(QStringLiteral("Execution failed with status code"));
        co_return;
    }
    // Showing the first part of an answer as the result would pass it off as the whole.
    if (result->bodyTruncated) {
        finishWithError(QStringLiteral("The answer was too large to show."));
        co_return;
    }
    setResultText(mcpResultText(result->body));
    setExecuting(false);
}

QString newMcpSessionId()
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("ios-") + uuid.left(8);
}

std::optional<QByteArray> mcpExecutionBody(const QString &prompt, const QString &sessionId)
{
    if (!prompt.isValidUtf16())
        return std::nullopt;
    const QJsonObject body {{QStringLiteral("prompt"), prompt}, {QStringLiteral("sessionId"), sessionId}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString mcpResultText(const QByteArray &body)
{
    JsonRecord answer = JsonRecord::parse(body);
    if (answer.isObject()) {
        // Either key of another kind is passed over, not an error.
        for (const char *key : {"output", "result"}) {
            if (const std::optional<QString> text = answer.optionalText(key))
                return *text;
        }
        return QStringLiteral("Completed.");
    }
    // Byte for byte: a leading byte-order mark is kept, an unfinished sequence at the end is an error.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return QStringLiteral("Execution finished.");
    return text;
}
