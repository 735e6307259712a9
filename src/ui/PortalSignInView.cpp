/*
 * Builds a centred sign-in form and turns presses into signals. The primary button, or Return in
 * either field, sends the typed address and password, and the demo button forwards its click. An
 * optional account button starts an asynchronous sign-in through the provider, with a waiting row
 * and Cancel shown while it runs. Each attempt carries a number, so only the latest press's
 * completion updates the view, and a private scope object stops completion callbacks once the page
 * goes away.
 */
#include "PortalSignInView.h"

#include "BrandMark.h"
#include "SteadyLayout.h"
#include "Style.h"
#include "platform/AccountSignIn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

PortalSignInView::PortalSignInView(const Texts &texts, AccountSignIn *accountSignIn, QWidget *parent)
    : Page(parent)
    , m_accountSignIn(accountSignIn)
    , m_email(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_primary(new QPushButton(texts.primaryButton, this))
    , m_demo(new QPushButton(texts.demoButton, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Style::defaultMargins());
    layout->setSpacing(20);
    SteadyLayout::capWidth(this, layout);
    layout->addStretch(1);

    auto *logo = BrandMark::portalLogo(this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    auto *title = Style::label(texts.title, Style::TextStyle::Title, QFont::Bold);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto *caption
        = Style::label(texts.hostCaption, Style::TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel());
    caption->setAlignment(Qt::AlignHCenter);
    layout->addWidget(caption);

    auto *form = new QVBoxLayout;
    form->setSpacing(12);
    form->setContentsMargins(32, 0, 32, 0);

    m_email->setPlaceholderText(texts.emailPlaceholder);
    m_email->setAccessibleName(texts.emailPlaceholder);
    // An address, not prose: no capitalisation, completion or correction; what is typed is kept verbatim.
    m_email->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addWidget(m_email);

    m_password->setPlaceholderText(texts.passwordPlaceholder);
    m_password->setAccessibleName(texts.passwordPlaceholder);
    m_password->setEchoMode(QLineEdit::Password);
    // Hidden, sensitive input keeps on-screen keyboards from suggesting or storing the password.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    form->addWidget(m_password);

    Style::makeProminent(m_primary);
    m_primary->setDefault(true);
    form->addWidget(m_primary);
    connect(m_primary, &QPushButton::clicked, this,
        [this] { Q_EMIT signInRequested(m_email->text(), m_password->text()); });

    if (m_accountSignIn) {
        // The label is built from the provider's own account name.
        m_account = new QPushButton(QStringLiteral("Sign in with ") + m_accountSignIn->accountName(), this);
        m_account->setFixedHeight(44);
        // Secondary beside the filled primary button: outlined, in the scheme's colours.
        Style::makeBordered(m_account);
        m_account->setStyleSheet(QStringLiteral("QPushButton { border-radius: 8px; font-weight: 600; }"));
        form->addWidget(m_account);
        connect(m_account, &QPushButton::clicked, this, &PortalSignInView::startAccountSignIn);

        // A quiet line while the browser has the user; failures show nothing.
        m_waitingRow = new QWidget(this);
        auto *waiting = new QHBoxLayout(m_waitingRow);
        waiting->setContentsMargins(0, 0, 0, 0);
        waiting->setSpacing(8);
        waiting->addStretch(1);
        auto *waitingText = Style::label(QStringLiteral("Waiting for the browser…"), Style::TextStyle::Footnote,
            QFont::Normal, Style::secondaryLabel());
        waitingText->setWordWrap(false);
        waiting->addWidget(waitingText);
        m_cancel = new QPushButton(QStringLiteral("Cancel"), m_waitingRow);
        m_cancel->setFont(Style::font(Style::TextStyle::Footnote));
        Style::makePlain(m_cancel);
        waiting->addWidget(m_cancel);
        waiting->addStretch(1);
        // Assistive tools announce the row by the same words it shows.
        m_waitingRow->setAccessibleName(waitingText->text());
        // Its room is kept, so the demo button below does not move when it shows.
        SteadyLayout::reserveRoom(m_waitingRow);
        // Hidden until an attempt starts; showWaiting toggles it.
        m_waitingRow->hide();
        form->addWidget(m_waitingRow);
        connect(m_cancel, &QPushButton::clicked, this, &PortalSignInView::cancelAccountSignIn);
    }

    m_demo->setFont(Style::font(Style::TextStyle::Subheadline));
    Style::makePlain(m_demo);
    form->addWidget(m_demo, 0, Qt::AlignHCenter);
    connect(m_demo, &QPushButton::clicked, this, &PortalSignInView::demoRequested);

    layout->addLayout(form);
    layout->addStretch(2);

    // Return in either field presses the primary button, as in a dialog.
    connect(m_email, &QLineEdit::returnPressed, m_primary, &QPushButton::click);
    connect(m_password, &QLineEdit::returnPressed, m_primary, &QPushButton::click);

    // Hidden widgets are skipped by keyboard focus, so Cancel joins the chain only while the
    // waiting row shows.
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_primary);
    if (m_account) {
        setTabOrder(m_primary, m_account);
        setTabOrder(m_account, m_cancel);
        setTabOrder(m_cancel, m_demo);
    } else {
        setTabOrder(m_primary, m_demo);
    }
}

PortalSignInView::~PortalSignInView()
{
    // The window closing ends the attempt; its completion then finds no screen.
    delete m_accountScope;
    m_accountScope = nullptr;
    // The provider is told to stop only while an attempt is still running.
    if (m_accountAttempt != 0 && m_accountSignIn)
        m_accountSignIn->cancel();
}

void PortalSignInView::startAccountSignIn()
{
    // A second press starts afresh (the user may have closed the browser tab); the
    // provider ends the earlier attempt, whose completion is then ignored.
    const quint64 attempt = ++m_lastAccountAttempt;
    m_accountAttempt = attempt;
    // One scope object, parented to the page, serves every attempt until the destructor deletes
    // it.
    if (!m_accountScope)
        m_accountScope = new QObject(this);
    showWaiting(true);
    QPointer<QObject> scope(m_accountScope);
    QPointer<PortalSignInView> self(this);
    // Asks for full name and e-mail. The lambda runs when the provider's task finishes, and only
    // while m_accountScope exists; the captured guards and the attempt number are checked again
    // inside it.
    QCoro::connect(m_accountSignIn->signIn({AccountSignIn::Scope::FullName, AccountSignIn::Scope::Email}),
        m_accountScope, [self, scope, attempt](bool succeeded) {
            if (!scope || !self || self->m_accountAttempt != attempt)
                return;
            // Zero marks that no attempt is running, which isAccountSignInRunning reads.
            self->m_accountAttempt = 0;
            self->showWaiting(false);
            // A failed attempt only hides the waiting row.
            if (succeeded)
                Q_EMIT self->accountSignInSucceeded();
        });
}

void PortalSignInView::cancelAccountSignIn()
{
    // Without a running attempt, Cancel does nothing, so the provider's cancel is only called for
    // a live attempt.
    if (m_accountAttempt == 0)
        return;
    // Cleared before the provider cancels, so a completion that the cancel produces finds 0
    // instead of its own number and is dropped.
    m_accountAttempt = 0;
    showWaiting(false);
    m_accountSignIn->cancel();
}

void PortalSignInView::showWaiting(bool waiting)
{
    // There is no waiting row without a provider.
    if (m_waitingRow)
        m_waitingRow->setVisible(waiting);
}
