/*
 * Holds the administration portal's state on top of BuiltInPortalStore. Each load publishes
 * built-in requests and users. Their e-mails and domains come from preferences under "admin/data/"
 * with defaults, and the domains default to host names from m_hosts. Approve and reject remove
 * matching requests locally and set the status line; the view redraws from the resulting signals.
 */
#include "InternalStore.h"

namespace {

using Setting = BuiltInPortalStore::Setting;

const QString administratorKey = QStringLiteral("admin/administratorEmail");
const QString administratorDefault = QStringLiteral("admin@qel-halden.com");

// The empty-field and demo entries both read the administrator setting, so only account sign-in
// resolves to a different address.
BuiltInPortalStore::SignInAddresses adminAddresses()
{
    return {
        {administratorKey, administratorDefault},
        {QStringLiteral("admin/accountEmail"), QStringLiteral("account.admin@qel-halden.com")},
        {administratorKey, administratorDefault},
    };
}

// Reads a preference on each call, e.g. "operatorEmail" reads "admin/data/operatorEmail", else the
// fallback.
QString setting(const char *key, const QString &fallback)
{
    return Setting {QStringLiteral("admin/data/") + QLatin1String(key), fallback}.value();
}

} // namespace

InternalStore::InternalStore(Refresh refresh, const HostConfig &hosts, QObject *parent)
    : BuiltInPortalStore(adminAddresses(), std::move(refresh), parent)
    , m_hosts(hosts)
{ }

InternalStore &InternalStore::shared()
{
    // Lives for the whole process; never destroyed behind a running load.
    static InternalStore *store = new InternalStore;
    return *store;
}

// Emits even when the new list is equal, so every publish redraws the console.
void InternalStore::setApprovals(const QList<IosInternalApproval> &approvals)
{
    m_approvals = approvals;
    Q_EMIT approvalsChanged();
}

void InternalStore::setUsers(const QList<IosInternalUser> &users)
{
    m_users = users;
    Q_EMIT usersChanged();
}

// The default domains are the sales, academy and documentation host names; the roles and request
// times are fixed display text.
QList<IosInternalApproval> InternalStore::builtInApprovals() const
{
    using Role = HostConfig::Role;
    return {
        {QStringLiteral("app-1"), setting("operatorEmail", QStringLiteral("operator@qel-halden.com")),
            setting("operatorDomain", m_hosts.hostName(Role::Sales)), QStringLiteral("Deal Closer"),
            QStringLiteral("10 mins ago")},
        {QStringLiteral("app-2"), setting("partnerEmail", QStringLiteral("liaison@northfield-labs.example")),
            setting("partnerDomain", m_hosts.hostName(Role::Academy)), QStringLiteral("Certified Student"),
            QStringLiteral("1 hour ago")},
        {QStringLiteral("app-3"), setting("auditorEmail", QStringLiteral("auditor@soc2-assurance.example")),
            setting("auditorDomain", m_hosts.hostName(Role::Documentation)), QStringLiteral("SOC2 Auditor"),
            QStringLiteral("Yesterday")},
    };
}

QList<IosInternalUser> InternalStore::builtInUsers() const
{
    return {
        {QStringLiteral("usr-1"), QStringLiteral("Executive Operator"),
            setting("founderEmail", QStringLiteral("founder@qel-halden.com")), QStringLiteral("SuperAdmin"),
            {QStringLiteral("sales"), QStringLiteral("docs"), QStringLiteral("internal"), QStringLiteral("academy"),
                QStringLiteral("grants")}},
        {QStringLiteral("usr-2"), QStringLiteral("Principal Analyst"),
            setting("analystEmail", QStringLiteral("analyst@qel-halden.com")), QStringLiteral("Analyst"),
            {QStringLiteral("sales"), QStringLiteral("academy")}},
    };
}

// Approvals go first, then users, each with its own signal; the base emits dataLoaded only after
// both.
void InternalStore::publishBuiltInData()
{
    setApprovals(builtInApprovals());
    setUsers(builtInUsers());
}

void InternalStore::approve(const QString &id)
{
    decide(id, QStringLiteral("Access request approved."));
}

void InternalStore::reject(const QString &id)
{
    decide(id, QStringLiteral("Access request rejected."));
}

// removeIf returns how many requests went, so an unknown id leaves the list and its signal
// untouched but still sets the message. Approving twice in a row emits the message once; approving
// then rejecting emits it twice.
void InternalStore::decide(const QString &id, const QString &message)
{
    // One edit, one notification, even when several requests share the id.
    if (m_approvals.removeIf([&id](const IosInternalApproval &request) { return request.id == id; }) > 0)
        Q_EMIT approvalsChanged();
    if (m_statusMessage != message) {
        m_statusMessage = message;
        Q_EMIT statusMessageChanged();
    }
}
