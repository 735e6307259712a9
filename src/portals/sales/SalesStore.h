#pragma once

#include "SalesRecords.h"
#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "security/keyring/SecureStore.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AttestClient;

// The sales portal's session and its client of the sales host: password
// sign-in, the deal pipeline, the legal approval queue and the finance workspace.
//
// The session cookie is a bearer secret: it lives in the secure store (the
// sales service, account "sales_session_cookie", together with the e-mail it was
// issued for, and adopted only for that e-mail); only the user's e-mail sits in
// the user settings ("sales_user_email"). A new store takes whether somebody is
// signed in from the settings at once, so no screen waits on the secure store;
// when somebody is, it reads the cookie in the background (isRestoring) and
// every fetch waits for that read. A cookie that cannot be read signs out, as a
// 401 would.
class SalesStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<SalesDealItem> deals READ deals NOTIFY dealsChanged)
    Q_PROPERTY(QList<SalesApprovalItem> approvals READ approvals NOTIFY approvalsChanged)
    Q_PROPERTY(QList<SalesInvoiceItem> overdueInvoices READ overdueInvoices NOTIFY overdueInvoicesChanged)
    Q_PROPERTY(qint64 queueCount READ queueCount NOTIFY queueCountChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString currentUserEmail READ currentUserEmail NOTIFY currentUserEmailChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY isRestoringChanged)

public:
    static constexpr auto cookieAccount = "sales_session_cookie";
    static constexpr auto emailSettingKey = "sales_user_email";

    // Collaborators default to the shared ones; the secure store defaults to the sales service.
    explicit SalesStore(HostConfig hosts = HostConfig::shared(), HttpClient *http = nullptr,
        AttestClient *attest = nullptr, std::optional<SecureStore> secureStore = std::nullopt,
        QObject *parent = nullptr);
    ~SalesStore() override;
    Q_DISABLE_COPY_MOVE(SalesStore)

    static SalesStore &shared();

    QList<SalesDealItem> deals() const { return m_deals; }
    QList<SalesApprovalItem> approvals() const { return m_approvals; }
    QList<SalesInvoiceItem> overdueInvoices() const { return m_overdueInvoices; }
    qint64 queueCount() const { return m_queueCount; }
    bool isSignedIn() const { return m_isSignedIn; }
    QString currentUserEmail() const { return m_currentUserEmail; }
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    bool isRestoring() const { return m_isRestoring; }

    AttestClient &attestClient() const { return *m_attest; }
    QString baseUrl() const { return m_hosts.baseUrl(HostConfig::Role::Sales); }

    // Adopts a session at once; the task finishes when the cookie is in the secure store.
    QCoro::Task<> setSession(QString cookie, QString email);
    // Forgets the session, the lists and the sales ticket at once (the key id
    // stays); the task finishes when the secure items are gone.
    QCoro::Task<> signOut();

    // True when the host accepted the password and answered with a session; it finishes
    // once that session is stored (the signed-in state changes as soon as the host answers).
    QCoro::Task<bool> loginWithPassword(QString email, QString password);

    // Each loads its list and publishes it; a failure leaves the list as it was.
    // When `lifetime` is given and goes away, the request is dropped quietly.
    QCoro::Task<> fetchDeals(QPointer<QObject> lifetime = {});
    QCoro::Task<> fetchApprovals(QPointer<QObject> lifetime = {});
    QCoro::Task<> fetchFinance(QPointer<QObject> lifetime = {});

    // The first "sid=" piece of the Set-Cookie headers, without attributes. QtNetwork
    // joins repeated Set-Cookie lines with "\n"; each line is its own header.
    // Nothing when no Set-Cookie header came; an empty text when none holds a sid.
    static std::optional<QByteArray> sidCookie(const HttpResult &result);
    // The "error" text of a refused sign-in's JSON body, cut to 500 characters and
    // an ellipsis; empty when there is none.
    static QString hostErrorText(const QByteArray &body);

Q_SIGNALS:
    void dealsChanged();
    void approvalsChanged();
    void overdueInvoicesChanged();
    void queueCountChanged();
    void isSignedInChanged();
    void currentUserEmailChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void isRestoringChanged();

private:
    QCoro::Task<> restoreSession();
    void finishInterruptedSignOut();
    // Waits for the cookie read the store started with; false when it left nobody signed in.
    QCoro::Task<bool> sessionRestored();
    QCoro::Task<> applyHeaders(HttpRequest &request);
    // GET host + path with the session headers; nothing when the URL cannot be
    // formed, the store went away, or the caller's lifetime ended.
    QCoro::Task<std::optional<HttpResult>> get(QString path, QPointer<QObject> lifetime);

    // This store's stored state changes one call at a time, in the order made, off the
    // window's thread, on the keyring's one write queue: the e-mail setting, the session
    // cookie and the sales ticket, in order with the attestation client's writes. A read
    // made after a delete never sees the deleted item, and the settings are on disk before
    // the cookie is written or deleted, as the interrupted sign-out check relies on.
    QFuture<std::optional<QString>> readSecure(const SecureStore &store, const QString &account);
    QFuture<void> writeSecure(const SecureStore &store, const QString &account, const QString &value);
    // Writes the e-mail setting, or removes it when given none.
    QFuture<void> storeEmail(const std::optional<QString> &email);
    // The sales ticket through the attestation client's item: its copy when known.
    QFuture<std::optional<QString>> readTicket();

    void setDeals(const QList<SalesDealItem> &deals);
    void setApprovals(const QList<SalesApprovalItem> &approvals);
    void setOverdueInvoices(const QList<SalesInvoiceItem> &invoices);
    void setQueueCount(qint64 count);
    void setSignedIn(bool signedIn);
    void setCurrentUserEmail(const QString &email);
    void setLoading(bool loading);
    void setErrorMessage(const QString &message);
    bool failSignIn(const QString &message);

    HostConfig m_hosts;
    HttpClient *m_http;
    AttestClient *m_attest;
    SecureStore m_secureStore;

    QString m_sessionCookie;
    // Set at start when nobody is signed in, until the leftover-cookie check has been queued.
    bool m_signOutCheckPending = false;
    // Bumped by every session change, so a late restore never overrides a newer session.
    quint64 m_sessionGeneration = 0;

    QList<SalesDealItem> m_deals;
    QList<SalesApprovalItem> m_approvals;
    QList<SalesInvoiceItem> m_overdueInvoices;
    qint64 m_queueCount = 0;
    bool m_isSignedIn = false;
    QString m_currentUserEmail;
    bool m_isLoading = false;
    QString m_errorMessage;
    bool m_isRestoring = false;
};
