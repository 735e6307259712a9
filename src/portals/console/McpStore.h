#pragma once

#include "McpToolItem.h"
#include "platform/HostConfig.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AttestClient;
class HttpClient;

// The console's state: the instruction being edited, the execution and its
// outcome, the tools registered on the tools host, and the local sign-in.
// Lives on the main thread; its operations never throw and never block it.
class McpStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool isExecuting READ isExecuting NOTIFY isExecutingChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultTextChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QList<McpToolItem> tools READ tools NOTIFY toolsChanged)
    Q_PROPERTY(bool showsBuiltInTools READ showsBuiltInTools NOTIFY toolsChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn WRITE setSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString currentEmail READ currentEmail WRITE setCurrentEmail NOTIFY currentEmailChanged)

public:
    // Null collaborators mean the process's shared ones.
    explicit McpStore(HostConfig hosts = HostConfig::shared(), HttpClient *http = nullptr,
        AttestClient *attest = nullptr, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(McpStore)

    // Created on first use, kept for the life of the process.
    static McpStore &shared();

    // The hosts this store talks to.
    const HostConfig &hosts() const { return m_hosts; }

    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    bool isExecuting() const { return m_isExecuting; }
    QString resultText() const { return m_resultText; }
    QString errorMessage() const { return m_errorMessage; }
    QList<McpToolItem> tools() const { return m_tools; }
    // The tools shown are the built-in list, not the host's.
    bool showsBuiltInTools() const { return m_showsBuiltInTools; }
    bool isSignedIn() const { return m_isSignedIn; }
    void setSignedIn(bool signedIn);
    QString currentEmail() const { return m_currentEmail; }
    void setCurrentEmail(const QString &email);

    // Replaces `tools` with the host's list, or the built-in list when it cannot
    // be had. When `lifetime` is given and goes away first, the request is
    // abandoned and counts as a transport failure.
    QCoro::Task<> loadTools(QPointer<QObject> lifetime = {});

    // Sends `prompt` for execution and publishes `resultText` or `errorMessage`.
    // A prompt of only white space does nothing.
    QCoro::Task<> executePrompt();

Q_SIGNALS:
    void promptChanged();
    void isExecutingChanged();
    void resultTextChanged();
    void errorMessageChanged();
    void toolsChanged();
    void isSignedInChanged();
    void currentEmailChanged();

private:
    void setExecuting(bool executing);
    void setResultText(const QString &text);
    void setErrorMessage(const QString &message);
    void setTools(const QList<McpToolItem> &tools, bool builtIn = false);
    void setBuiltInTools();
    void finishWithError(const QString &message);

    HostConfig m_hosts;
    HttpClient *m_http;
    AttestClient *m_attest;

    QString m_prompt;
    bool m_isExecuting = false;
    QString m_resultText;
    QString m_errorMessage;
    QList<McpToolItem> m_tools;
    bool m_showsBuiltInTools = false;
    bool m_isSignedIn = false;
    QString m_currentEmail;
};

// "ios-" and the first 8 upper-case hex digits of a fresh random UUID; the host
// expects this form, whatever the platform.
QString newMcpSessionId();

// The compact JSON execution body, or nothing when the prompt cannot be carried
// unchanged (text that is not valid UTF-16 has no exact UTF-8 form).
std::optional<QByteArray> mcpExecutionBody(const QString &prompt, const QString &sessionId);

// What a successful execution answer shows: a string "output", else a string
// "result" of a JSON object, else "Completed."; any other body as UTF-8 text,
// or "Execution finished." when it is not valid UTF-8.
QString mcpResultText(const QByteArray &body);
