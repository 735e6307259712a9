#include "PortalSignInView.h"

#include "BrandMark.h"
#include "Style.h"
#include "platform/AccountSignIn.h"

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
    layout->addStretch(1);

    auto *logo = BrandMark::portalLogo(this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    auto *title = Style::label(texts.title, Style::TextStyle::Title, QFont::Bold);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto *caption = Style::label(texts.hostCaption, Style::TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel());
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
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    form->addWidget(m_password);

    Style::makeProminent(m_primary);
    m_primary->setDefault(true);
    form->addWidget(m_primary);
    connect(m_primary, &QPushButton::clicked, this,
            [this] { Q_EMIT signInRequested(m_email->text(), m_password->text()); });

    if (m_accountSignIn) {
        m_account = new QPushButton(QStringLiteral("Sign in with your account"), this);
        m_account->setFixedHeight(44);
        m_account->setStyleSheet(QStringLiteral("QPushButton { background: black; color: white; border-radius: 8px; "
                                                "border: none; font-weight: 600; }"));
        m_account->setCursor(Qt::PointingHandCursor);
        form->addWidget(m_account);
        connect(m_account, &QPushButton::clicked, this, &PortalSignInView::startAccountSignIn);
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

    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_primary);
    if (m_account) {
        setTabOrder(m_primary, m_account);
        setTabOrder(m_account, m_demo);
    } else {
        setTabOrder(m_primary, m_demo);
    }
}

void PortalSignInView::startAccountSignIn()
{
    if (m_accountSignInRunning)
        return;
    m_accountSignInRunning = true;
    QPointer<PortalSignInView> self(this);
    QCoro::connect(m_accountSignIn->signIn({AccountSignIn::Scope::FullName, AccountSignIn::Scope::Email}), this,
                   [self](bool succeeded) {
                       if (!self)
                           return;
                       self->m_accountSignInRunning = false;
                       if (succeeded)
                           Q_EMIT self->accountSignInSucceeded();
                   });
}
