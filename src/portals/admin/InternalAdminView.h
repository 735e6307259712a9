#pragma once

#include "portals/common/BuiltInPortalPage.h"

class CardColumn;
class InternalStore;
class QLabel;
class SegmentedPicker;
class StatusLine;
struct IosInternalApproval;
struct IosInternalUser;

// The access-control console: header card, the "Mode" picker with live counts,
// the status line, and the request cards (approve, reject) or the user cards.
class InternalAdminView final : public BuiltInPortalPage
{
    Q_OBJECT
public:
    explicit InternalAdminView(InternalStore &store, QWidget *parent = nullptr);

    static const QString noApprovalsText;

    // "Approvals (3)", "Users (2)".
    static QString approvalsSegment(qsizetype count);
    static QString usersSegment(qsizetype count);
    // "Domains: " and the domains joined with ", ".
    static QString domainsLine(const QStringList &domains);

private:
    void redrawApprovals();
    void redrawUsers();
    void showTab(int tab);
    QWidget *approvalCard(const IosInternalApproval &request);
    // Approves or rejects `id`; a decision made from the keyboard leaves focus on the next card.
    void decide(const QString &id, bool approve);
    QWidget *userCard(const IosInternalUser &user);

    InternalStore &m_store;
    SegmentedPicker *m_mode;
    StatusLine *m_status;
    CardColumn *m_approvals;
    QLabel *m_noApprovals;
    CardColumn *m_users;
    int m_tab = 0;
    bool m_loaded = false;
};
