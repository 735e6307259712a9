#pragma once

#include "IosInternalApproval.h"
#include "IosInternalUser.h"
#include "platform/HostConfig.h"
#include "portals/common/BuiltInPortalStore.h"

#include <QList>
#include <QString>

// The administration portal's state: pending access requests, users and the
// result line of the last approve or reject. Decisions stay local: nothing is
// sent to a host.
class InternalStore final : public BuiltInPortalStore
{
    Q_OBJECT
    Q_PROPERTY(QList<IosInternalApproval> approvals READ approvals WRITE setApprovals NOTIFY approvalsChanged)
    Q_PROPERTY(QList<IosInternalUser> users READ users WRITE setUsers NOTIFY usersChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    explicit InternalStore(
        Refresh refresh = {}, const HostConfig &hosts = HostConfig::shared(), QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(InternalStore)

    static InternalStore &shared();

    QList<IosInternalApproval> approvals() const { return m_approvals; }
    void setApprovals(const QList<IosInternalApproval> &approvals);
    QList<IosInternalUser> users() const { return m_users; }
    void setUsers(const QList<IosInternalUser> &users);
    QString statusMessage() const { return m_statusMessage; }

    // Remove every request with this id (none may match) and say so.
    void approve(const QString &id);
    void reject(const QString &id);

    QList<IosInternalApproval> builtInApprovals() const;
    QList<IosInternalUser> builtInUsers() const;

Q_SIGNALS:
    void approvalsChanged();
    void usersChanged();
    void statusMessageChanged();

protected:
    void publishBuiltInData() override;

private:
    void decide(const QString &id, const QString &message);

    HostConfig m_hosts;
    QList<IosInternalApproval> m_approvals;
    QList<IosInternalUser> m_users;
    QString m_statusMessage;
};
