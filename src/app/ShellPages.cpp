#include "ShellPages.h"

#include "NativeShellState.h"
#include "QrCodeView.h"
#include "WrappingLabel.h"
#include "ui/BrandMark.h"
#include "ui/Card.h"
#include "ui/Style.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int formSpacing = 16;
constexpr int homeSpacing = 12;
// Comfortably inside a 520-wide window beside the page insets, and small enough that
// the enrolment page of a usual address still fits 740 high.
constexpr int qrCodeSide = 220;
// Never wider than the page of a 520-wide window.
constexpr int qrCodeMaxSide = 520 - 2 * 28;

QVBoxLayout *column(QWidget *page, int spacing)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A text shown as given (a product label, an address, a host's answer): wraps anywhere if it must.
WrappingLabel *verbatim(
    const QString &text, Style::TextStyle style, QFont::Weight weight = QFont::Normal, const QColor &color = QColor())
{
    auto *label = new WrappingLabel(text);
    label->setFont(Style::font(style, weight));
    if (color.isValid())
        Style::setTextColor(label, color);
    return label;
}

QLineEdit *field(const QString &placeholder)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setFont(Style::font(Style::TextStyle::Body));
    // Return only ends the edit; the buttons alone act.
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] { edit->clearFocus(); });
    return edit;
}

QLabel *makeErrorLine(NativeShellState *state)
{
    QLabel *line = Style::label(state->error(), Style::TextStyle::Body, QFont::Normal, Style::red());
    line->setVisible(!state->error().isEmpty());
    QObject::connect(state, &NativeShellState::errorChanged, line, [state, line] {
        line->setText(state->error());
        line->setVisible(!state->error().isEmpty());
    });
    return line;
}

QPushButton *prominentButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setFont(Style::font(Style::TextStyle::Body));
    button->setAutoDefault(false);
    Style::makeProminent(button);
    return button;
}

} // namespace

ShellSignInPage::ShellSignInPage(NativeShellState *state, QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *layout = column(this, formSpacing);
    layout->addWidget(BrandMark::forProduct(state->label()), 0, Qt::AlignLeft);
    layout->addWidget(verbatim(state->label(), Style::TextStyle::LargeTitle, QFont::DemiBold));
    layout->addWidget(
        Style::label(QStringLiteral("Sign in. The next step adds Google Authenticator (MFA) for this account."),
            Style::TextStyle::Body, QFont::Normal, Style::secondaryLabel()));

    m_email = field(QStringLiteral("Email"));
    m_email->setText(state->email());
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    connect(m_email, &QLineEdit::textEdited, state, &NativeShellState::setEmail);
    layout->addWidget(m_email);

    m_password = field(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setText(state->password());
    connect(m_password, &QLineEdit::textEdited, state, &NativeShellState::setPassword);
    layout->addWidget(m_password);

    m_error = makeErrorLine(state);
    layout->addWidget(m_error);

    m_continue = prominentButton(QStringLiteral("Continue"));
    connect(m_continue, &QPushButton::clicked, state, &NativeShellState::continueSignIn);
    layout->addWidget(m_continue, 0, Qt::AlignLeft);
    layout->addStretch();
}

std::optional<QUrl> ShellEnrollPage::enrollmentUrl(const QString &uri)
{
    const QUrl url(uri, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

ShellEnrollPage::ShellEnrollPage(NativeShellState *state, QWidget *parent)
    : QWidget(parent)
{
    const QString label = state->label();
    QVBoxLayout *layout = column(this, formSpacing);
    layout->addWidget(BrandMark::forProduct(label), 0, Qt::AlignLeft);
    layout->addWidget(
        Style::label(QStringLiteral("Set up Google Authenticator"), Style::TextStyle::Title2, QFont::DemiBold));
    layout->addWidget(Style::label(QStringLiteral("This is MFA enrollment. Add ") + label
            + QStringLiteral(" to Google Authenticator, then type the 6-digit code. "
                             "Opening Authenticator adds the account immediately."),
        Style::TextStyle::Body, QFont::Normal, Style::secondaryLabel()));

    m_secret = new QLabel(state->groupedSecret());
    m_secret->setTextFormat(Qt::PlainText);
    m_secret->setFont(Style::monospacedFont(Style::TextStyle::Title3));
    m_secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Reachable with Tab too, so the secret can be selected and copied without a mouse.
    m_secret->setFocusPolicy(Qt::StrongFocus);
    m_secret->setAccessibleDescription(QStringLiteral("Secret key for manual entry"));
    layout->addWidget(m_secret);

    const QString title = QStringLiteral("Add ") + label + QStringLiteral(" to Google Authenticator");
    if (const std::optional<QUrl> url = enrollmentUrl(state->enrollmentUri())) {
        // A link-styled button: reachable with Tab and pressed with Space like any control,
        // where a rich-text label would trap the focus.
        m_link = new QPushButton(title);
        m_link->setFont(Style::font(Style::TextStyle::Body));
        m_link->setAutoDefault(false);
        Style::makePlain(m_link);
        m_link->setStyleSheet(QStringLiteral("QPushButton { padding-left: 0px; padding-right: 0px; }"));
        m_link->setAccessibleName(title);
        m_link->setAccessibleDescription(QStringLiteral("Opens the enrolment link in the authenticator"));
        // Whatever application handles otpauth links takes it from here.
        connect(m_link, &QPushButton::clicked, this, [url = *url] { QDesktopServices::openUrl(url); });
        layout->addWidget(m_link, 0, Qt::AlignLeft);
    }

    // Scannable for every product: the key URI is percent-encoded, whatever the label or address.
    m_qrCode = new QrCodeView(state->enrollmentKeyUri().toUtf8(), qrCodeSide, qrCodeMaxSide);
    m_qrCode->setAccessibleName(QStringLiteral("QR code: ") + title);
    m_qrCode->setToolTip(QStringLiteral("Scan with Google Authenticator"));
    if (m_qrCode->isValid()) {
        layout->addWidget(m_qrCode, 0, Qt::AlignLeft);
    } else {
        delete m_qrCode;
        m_qrCode = nullptr;
    }

    m_code = field(QStringLiteral("6-digit code"));
    m_code->setText(state->code());
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_code, &QLineEdit::textEdited, state, &NativeShellState::setCode);
    layout->addWidget(m_code);

    m_error = makeErrorLine(state);
    layout->addWidget(m_error);

    m_confirm = prominentButton(QStringLiteral("Confirm MFA and continue"));
    connect(m_confirm, &QPushButton::clicked, state, [state] { state->confirmCode(); });
    layout->addWidget(m_confirm, 0, Qt::AlignLeft);
    layout->addStretch();
}

VaultSection::VaultSection(NativeShellState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_lines(column(this, 4))
{
    setAccessibleName(QStringLiteral("Vault health"));
    connect(state, &NativeShellState::vaultLinesChanged, this, &VaultSection::redraw);
    redraw();
}

QStringList VaultSection::shownLines() const
{
    QStringList lines;
    for (int i = 0; i < m_lines->count(); ++i) {
        if (auto *label = qobject_cast<QLabel *>(m_lines->itemAt(i)->widget()))
            lines.append(label->text());
    }
    return lines;
}

void VaultSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing starts a probe; a window restored from the task bar is no new showing.
    if (!event->spontaneous() && m_state)
        m_state->loadVault();
}

void VaultSection::redraw()
{
    while (QLayoutItem *item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_state)
        return;
    for (const QString &line : m_state->vaultLines())
        m_lines->addWidget(verbatim(line, Style::TextStyle::Footnote, QFont::Normal, Style::secondaryLabel()));
}

ShellHomePage::ShellHomePage(NativeShellState *state, QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *layout = column(this, homeSpacing);
    layout->addWidget(BrandMark::forProduct(state->label()), 0, Qt::AlignLeft);
    layout->addWidget(verbatim(state->label(), Style::TextStyle::LargeTitle, QFont::DemiBold));
    layout->addWidget(verbatim(state->email(), Style::TextStyle::Body, QFont::Normal, Style::secondaryLabel()));
    layout->addWidget(Style::label(QStringLiteral("Google Authenticator enrolled"), Style::TextStyle::Body));

    if (state->isVault()) {
        m_vault = new VaultSection(state);
        layout->addWidget(m_vault);
    }

    for (const QString &title : state->tiles()) {
        auto *tile = new Card(Style::tileBackground(), 0, 0);
        tile->setStroke(Style::tileStroke(), 1.0);
        tile->addWidget(Style::label(title, Style::TextStyle::Body));
        tile->setAccessibleName(title);
        layout->addWidget(tile);
        m_tiles.append(tile);
    }
    layout->addStretch();
}
