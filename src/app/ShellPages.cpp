#include "ShellPages.h"

#include "NativeShellState.h"
#include "platform/SchemeHandler.h"
#include "ui/ActivitySpinner.h"
#include "ui/BrandMark.h"
#include "ui/Card.h"
#include "ui/QrCodeView.h"
#include "ui/SecretClipboard.h"
#include "ui/SteadyLayout.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"
#include "ui/TextLabel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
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
TextLabel *verbatim(
    const QString &text, Style::TextStyle style, QFont::Weight weight = QFont::Normal, const QColor &color = QColor())
{
    auto *label = TextLabel::verbatim(text);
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
    return edit;
}

// Return in `field` moves on to `next` (the next field, or after the last the
// button); it never acts by itself: the buttons alone do.
void returnMovesTo(QLineEdit *field, QWidget *next)
{
    QObject::connect(field, &QLineEdit::returnPressed, next, [next] { next->setFocus(Qt::TabFocusReason); });
}

QLabel *makeErrorLine(NativeShellState *state)
{
    QLabel *line = Style::label(state->error(), Style::TextStyle::Body, QFont::Normal, Style::red());
    // The controls below stay where they are when a message appears.
    SteadyLayout::reserveRoom(line);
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
    // Return on the focused button presses it, as Space does.
    button->setAutoDefault(true);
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

    returnMovesTo(m_email, m_password);
    returnMovesTo(m_password, m_continue);
}

const QString ShellEnrollPage::copySecretText = QStringLiteral("Copy secret");
const QString ShellEnrollPage::noLinkHandlerText
    = QStringLiteral("No app on this computer opens authenticator links: scan the QR code with your phone.");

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
    // A narrow window breaks the line between groups of four, never inside one.
    m_secret->setWordWrap(true);
    m_secret->setFont(Style::monospacedFont(Style::TextStyle::Title3));
    m_secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Reachable with Tab too, so the secret can be selected and copied without a mouse.
    m_secret->setFocusPolicy(Qt::StrongFocus);
    m_secret->setAccessibleDescription(QStringLiteral("Secret key for manual entry"));
    layout->addWidget(m_secret);

    m_copySecret = new QPushButton(copySecretText);
    m_copySecret->setFont(Style::font(Style::TextStyle::Footnote));
    Style::makeBordered(m_copySecret);
    m_copySecret->setToolTip(QStringLiteral("Copies the secret; the clipboard is cleared after a minute"));
    m_copySecret->setAccessibleDescription(m_copySecret->toolTip());
    connect(m_copySecret, &QPushButton::clicked, this, [this, secret = state->secret()] {
        SecretClipboard::copy(secret);
        // Said in place: the button keeps its size and nothing below it moves.
        m_copySecret->setText(QStringLiteral("Copied"));
        QTimer::singleShot(
            std::chrono::seconds(2), m_copySecret, [button = m_copySecret] { button->setText(copySecretText); });
    });
    m_copySecret->setMinimumWidth(m_copySecret->sizeHint().width());
    layout->addWidget(m_copySecret, 0, Qt::AlignLeft);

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
        layout->addWidget(m_link, 0, Qt::AlignLeft);

        m_noLinkHandler
            = Style::label(noLinkHandlerText, Style::TextStyle::Footnote, QFont::Normal, Style::secondaryLabel());
        layout->addWidget(m_noLinkHandler);
        const bool openable = SchemeHandler::canOpen(QStringLiteral("otpauth"));
        m_link->setEnabled(openable);
        m_noLinkHandler->setVisible(!openable);
        // Whatever application handles otpauth links takes it from here. Asked again at
        // the press: without a handler the desktop would print the link, key and all.
        connect(m_link, &QPushButton::clicked, this, [this, url = *url] {
            if (SchemeHandler::canOpen(url.scheme()))
                QDesktopServices::openUrl(url);
            else
                m_noLinkHandler->show();
        });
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

    returnMovesTo(m_code, m_confirm);
}

const QString VaultSection::checkingText = QStringLiteral("Checking vault services…");

VaultSection::VaultSection(NativeShellState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_checking(new QWidget(this))
{
    setAccessibleName(QStringLiteral("Vault health"));
    QVBoxLayout *layout = column(this, 4);

    // While a probe runs; the lines of the last one stay below it meanwhile.
    auto *checking = new QHBoxLayout(m_checking);
    checking->setContentsMargins(0, 0, 0, 0);
    checking->setSpacing(6);
    checking->addWidget(new ActivitySpinner(Style::secondaryLabel(), 12, m_checking), 0, Qt::AlignVCenter);
    checking->addWidget(verbatim(checkingText, Style::TextStyle::Footnote, QFont::Normal, Style::secondaryLabel()), 1);
    m_checking->setAccessibleName(checkingText);
    layout->addWidget(m_checking);

    m_lines = new QVBoxLayout;
    m_lines->setSpacing(4);
    layout->addLayout(m_lines);

    connect(state, &NativeShellState::vaultLinesChanged, this, &VaultSection::redraw);
    connect(state, &NativeShellState::isCheckingVaultChanged, this, &VaultSection::redraw);
    redraw();
}

QStringList VaultSection::shownLines() const
{
    QStringList lines;
    for (const QLabel *label : m_lineLabels)
        lines.append(label->text());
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
    if (!m_state)
        return;
    m_checking->setVisible(m_state->isCheckingVault());
    if (m_shownLines == m_state->vaultLines() && m_shownReached == m_state->vaultLinesReached())
        return;
    while (QLayoutItem *item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_lineLabels.clear();
    m_shownLines = m_state->vaultLines();
    m_shownReached = m_state->vaultLinesReached();
    for (qsizetype i = 0; i < m_shownLines.size(); ++i) {
        const bool reached = m_shownReached.value(i);
        const QString state = reached ? QStringLiteral("Reached") : QStringLiteral("Not reached");
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        // Told apart by shape as well as colour: a tick for an answer, a cross for none.
        rowLayout->addWidget(
            SymbolIcon::label(reached ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
                reached ? Style::green() : Style::red(), 12, state, row),
            0, Qt::AlignVCenter);
        QLabel *text = verbatim(m_shownLines.at(i), Style::TextStyle::Footnote, QFont::Normal, Style::secondaryLabel());
        rowLayout->addWidget(text, 1);
        row->setAccessibleName(m_shownLines.at(i));
        row->setAccessibleDescription(state);
        m_lines->addWidget(row);
        m_lineLabels.append(text);
    }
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
