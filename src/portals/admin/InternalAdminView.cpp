/*
 * Builds the admin console page: a header card, a two-segment picker, a status line, the approval
 * cards with an empty-state label, and the user cards. Store signals drive the redraws: each list
 * change rebuilds its column and its segment count. The picker's index chooses the visible column
 * through showTab. Approve and reject go through decide, which asks the store to remove the
 * request and, if the keyboard was inside the cards, moves focus to a neighbouring card.
 */
#include "InternalAdminView.h"

#include "InternalStore.h"
#include "portals/common/CardColumn.h"
#include "portals/common/SegmentedPicker.h"
#include "portals/common/StatusLine.h"
#include "ui/Card.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QPushButton>

using Style::TextStyle;

// Both segments start at count 0 and are relabelled by the first redraws in the body.
InternalAdminView::InternalAdminView(InternalStore &store, QWidget *parent)
    : BuiltInPortalPage(store, QStringLiteral("Admin"), QStringLiteral("Sign Out"), parent)
    , m_store(store)
    , m_mode(new SegmentedPicker(QStringLiteral("Mode"), {approvalsSegment(0), usersSegment(0)}))
    , m_status(new StatusLine)
    , m_approvals(new CardColumn(12))
    , m_users(new CardColumn(10))
{
    auto *header = new Card(Style::cardBackground(), 10, 6);
    header->setAccessibleName(QStringLiteral("Centralized Estate Access Control"));
    header->addWidget(Style::label(QStringLiteral("Centralized Estate Access Control"), TextStyle::Headline));
    header->addWidget(Style::label(QStringLiteral("All user roles and administrative approvals across sales, docs, "
                                                  "internal, academy, and grants are centrally managed here."),
        TextStyle::Caption, QFont::Normal, Style::secondaryLabel()));
    content()->addWidget(header);
    content()->addWidget(m_mode);
    content()->addWidget(m_status);
    content()->addWidget(m_approvals);
    // Must exist before redrawApprovals runs, since showTab shows or hides it.
    m_noApprovals = Style::label(noApprovalsText, TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel());
    m_noApprovals->hide();
    content()->addWidget(m_noApprovals);
    content()->addWidget(m_users);

    connect(m_mode, &SegmentedPicker::currentIndexChanged, this, &InternalAdminView::showTab);
    connect(&store, &InternalStore::approvalsChanged, this, &InternalAdminView::redrawApprovals);
    connect(&store, &InternalStore::usersChanged, this, &InternalAdminView::redrawUsers);
    // Before the first load an empty list means "not here yet", not "nothing to approve".
    connect(&store, &BuiltInPortalStore::dataLoaded, this, [this] {
        m_loaded = true;
        showTab(m_tab);
    });
    connect(
        &store, &InternalStore::statusMessageChanged, this, [this] { m_status->setMessage(m_store.statusMessage()); });
    m_status->setMessage(store.statusMessage());
    // Draws whatever the store already holds, because a page made after a load gets no change
    // signals for that data; showTab(0) then opens on the approvals.
    redrawApprovals();
    redrawUsers();
    showTab(0);
}

const QString InternalAdminView::noApprovalsText
    = QStringLiteral("Nothing to approve: no access requests are waiting.");

QString InternalAdminView::approvalsSegment(qsizetype count)
{
    return QStringLiteral("Approvals (%1)").arg(count);
}

QString InternalAdminView::usersSegment(qsizetype count)
{
    return QStringLiteral("Users (%1)").arg(count);
}

QString InternalAdminView::domainsLine(const QStringList &domains)
{
    return QStringLiteral("Domains: ") + domains.join(QStringLiteral(", "));
}

// The empty label needs all three conditions: the approvals tab, a finished load and no requests.
// m_tab is kept so later redraws and the load can reapply the same tab.
void InternalAdminView::showTab(int tab)
{
    m_tab = tab;
    m_approvals->setVisible(tab == 0);
    m_noApprovals->setVisible(tab == 0 && m_loaded && m_store.approvals().isEmpty());
    m_users->setVisible(tab != 0);
}

// Rebuilds every card from the store's current list and relabels segment 0, e.g. "Approvals (2)"
// after one of three is decided. It reapplies the tab because the empty label depends on the
// count.
void InternalAdminView::redrawApprovals()
{
    const QList<IosInternalApproval> approvals = m_store.approvals();
    m_mode->setSegmentText(0, approvalsSegment(approvals.size()));
    QList<QWidget *> cards;
    for (const IosInternalApproval &request : approvals)
        cards.append(approvalCard(request));
    m_approvals->setRows(cards);
    showTab(m_tab);
}

// Unlike approvals, it does not reapply the tab, since no label depends on the user count.
void InternalAdminView::redrawUsers()
{
    const QList<IosInternalUser> users = m_store.users();
    m_mode->setSegmentText(1, usersSegment(users.size()));
    QList<QWidget *> cards;
    for (const IosInternalUser &user : users)
        cards.append(userCard(user));
    m_users->setRows(cards);
}

QWidget *InternalAdminView::approvalCard(const IosInternalApproval &request)
{
    auto *card = new Card(Style::cardBackground(), 10, 8);
    card->setAccessibleName(request.email);

    auto *first = new QHBoxLayout;
    first->addWidget(Style::label(request.email, TextStyle::Headline), 1);
    auto *when = Style::label(request.requestedAt, TextStyle::Caption2, QFont::Normal, Style::secondaryLabel());
    when->setWordWrap(false);
    first->addWidget(when, 0, Qt::AlignTop);
    card->addLayout(first);
    card->addWidget(Style::label(QStringLiteral("Domain: ") + request.domain, TextStyle::Subheadline));
    card->addWidget(
        Style::label(QStringLiteral("Role: ") + request.role, TextStyle::Caption, QFont::Normal, Style::blue()));

    auto *buttons = new QHBoxLayout;
    auto *approve = new QPushButton(QStringLiteral("Approve"));
    Style::makeProminent(approve, Style::green());
    approve->setAccessibleDescription(request.email);
    auto *reject = new QPushButton(QStringLiteral("Reject"));
    Style::makeBordered(reject);
    // The reject button gets red text over a 12% red wash with a 35% red border, and a focus-ring
    // coloured border when focused.
    const QColor red = Style::red();
    QColor wash = red;
    wash.setAlphaF(0.12f);
    QColor edge = red;
    edge.setAlphaF(0.35f);
    // The prominent button's padding: the two sit side by side at one height.
    reject->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border-color: %3; padding: 8px 16px; }"
                                         "QPushButton:focus { border-color: %4; }")
                              .arg(Style::cssColor(red), Style::cssColor(wash), Style::cssColor(edge),
                                  Style::cssColor(Style::focusRing())));
    reject->setAccessibleDescription(request.email);
    buttons->addWidget(approve);
    buttons->addWidget(reject);
    buttons->addStretch(1);
    card->addLayout(buttons);

    // The id as drawn: approving a card removes exactly the requests it showed.
    const QString id = request.id;
    connect(approve, &QPushButton::clicked, this, [this, id] { decide(id, true); });
    connect(reject, &QPushButton::clicked, this, [this, id] { decide(id, false); });
    return card;
}

void InternalAdminView::decide(const QString &id, bool approve)
{
    // Focus is checked before the store call, while the focused widget is still the button that
    // was pressed.
    const QWidget *focused = focusWidget();
    const bool focusInCards = focused && m_approvals->isAncestorOf(focused);
    // Position of the decided request in the list as drawn; if no request has the id, index ends
    // at before.size().
    qsizetype index = 0;
    const QList<IosInternalApproval> before = m_store.approvals();
    while (index < before.size() && before.at(index).id != id)
        ++index;
    if (approve)
        m_store.approve(id);
    else
        m_store.reject(id);
    if (!focusInCards)
        return;
    // The card that moved into this one's place, else the one above, else the picker.
    const QList<QWidget *> cards = m_approvals->rows();
    if (cards.isEmpty()) {
        // No cards are left, so focus goes to the first push button found in the picker.
        if (auto *segment = m_mode->findChild<QPushButton *>())
            segment->setFocus(Qt::TabFocusReason);
        return;
    }
    // Clamped to the last card. With app-1, app-2 and app-3 shown, deciding app-2 (index 1) leaves
    // two cards and focuses the one now at 1, app-3's. Deciding app-3 (index 2) clamps to 1,
    // app-2's.
    QWidget *next = cards.at(qMin(index, cards.size() - 1));
    if (auto *button = next->findChild<QPushButton *>())
        button->setFocus(Qt::TabFocusReason);
}

// User cards are display only: they have no buttons and no connections.
QWidget *InternalAdminView::userCard(const IosInternalUser &user)
{
    auto *card = new Card(Style::cardBackground(), 10, 6);
    card->setAccessibleName(user.name);

    auto *first = new QHBoxLayout;
    first->addWidget(Style::label(user.name, TextStyle::Headline), 1);
    auto *role = Style::label(user.role, TextStyle::Caption, QFont::Normal, Style::blue());
    role->setWordWrap(false);
    first->addWidget(role, 0, Qt::AlignTop);
    card->addLayout(first);
    card->addWidget(Style::label(user.email, TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel()));
    card->addWidget(Style::label(domainsLine(user.domains), TextStyle::Caption2));
    return card;
}
