/*
 * Builds the sales sign-in screen and ties it to the store it is given. The constructor stacks the
 * brand mark, title, two wide provider buttons, a captioned divider and the e-mail and password
 * form in a width-capped scrolling column, then subscribes redraw to the store's loading and error
 * signals. Pressing Return in the password field, or pressing the sign-in button, hands both field
 * texts to the store. The store's later signals drive redraw, which swaps the button caption for a
 * spinner and shows or hides the error line. m_google only opens a browser page and leaves the
 * outcome to the store.
 */
#include "SalesAuthView.h"

#include "SalesPresets.h"
#include "SalesStore.h"
#include "SalesStyle.h"
#include "ui/ActivitySpinner.h"
#include "ui/BrandMark.h"
#include "ui/ScrollingContent.h"
#include "ui/SteadyLayout.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Side inset shared by addInset, the divider row and the form, so every row lines up on the same
// two edges.
constexpr int sideMargin = 28;
const QString signInText = QStringLiteral("Sign in with Password");

// `widget` full width between 28-point side margins.
void addInset(QVBoxLayout *layout, QWidget *widget)
{
    // A row of its own gives just this widget the side inset, since the column's own margins are
    // zero at the sides.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(sideMargin, 0, sideMargin, 0);
    row->addWidget(widget);
    layout->addLayout(row);
}

// A one-pixel horizontal line filled with the separator colour through its stylesheet.
QFrame *rule(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Style::cssColor(Style::separator())));
    return line;
}

// Builds a full-width button with an 18-pixel symbol icon tinted foreground; css gives its normal,
// hover and pressed looks, and the focus rule is appended after it. The focus rule pairs a 2-pixel
// border with 12-pixel padding, so a borderless button with 14-pixel padding keeps its size when
// focused: 2 + 12 = 14.
QPushButton *wideButton(
    const QString &text, const QString &icon, const QColor &foreground, const QString &css, QWidget *parent)
{
    auto *button = new QPushButton(SymbolIcon::icon(icon, foreground, 18), text, parent);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    // Its own border rules hide the application's focus ring: draw it here too.
    button->setStyleSheet(css
        + QStringLiteral("QPushButton:focus { border: 2px solid %1; padding: 12px; }")
              .arg(Style::cssColor(Style::focusRing())));
    return button;
}

} // namespace

SalesAuthView::SalesAuthView(SalesStore *store, QWidget *parent)
    : Page(parent)
    , m_store(store)
{
    // The returned layout belongs to the scrolling column's content widget: 40 pixels above, 24
    // below, 20 between rows. Every child below is parented to that widget.
    auto *layout = ScrollingContent::install(this, QMargins(0, 40, 0, 24), 20);
    QWidget *content = layout->parentWidget();
    SteadyLayout::capWidth(content, layout);

    layout->addWidget(new BrandMark(BrandMark::Asset::QelMark, QSize(88, 112), content), 0, Qt::AlignHCenter);

    auto *title = new QLabel(QStringLiteral("Ruri Riravi"), content);
    QFont titleFont = Style::font(Style::TextStyle::Body, QFont::Bold);
    titleFont.setPixelSize(26);
    title->setFont(titleFont);
    Style::setTextColor(title, Style::salesTitle());
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto *subtitle = Style::label(
        QStringLiteral("Sales & Deal Making - influence, produce, get paid.\nOne path from registered deal to cash."),
        Style::TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel(), content);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setContentsMargins(Style::defaultPadding, 0, Style::defaultPadding, 0);
    layout->addWidget(subtitle);

    // The same tint colours the caption and the icon on the light gold fill, so both match; hover
    // lightens the fill by 6% and press darkens it by 10%.
    const QColor dark = Style::primaryTint();
    m_google = wideButton(QStringLiteral("Sign in with Google"), QStringLiteral("globe"), dark,
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                       " padding: 14px; font-weight: 600; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:pressed { background: %4; }")
            .arg(Style::cssColor(SalesStyle::lightGold()), Style::cssColor(dark),
                Style::cssColor(SalesStyle::lightGold().lighter(106)),
                Style::cssColor(SalesStyle::lightGold().darker(110))),
        content);
    connect(m_google, &QPushButton::clicked, this, &SalesAuthView::openGoogleSignIn);
    addInset(layout, m_google);

    // Deliberately inert: no Apple account service is wired to the sales host. So it
    // is drawn disabled, not as the screen's strongest button; the tooltip says why.
    QColor outline = Style::secondaryLabel();
    // The border is the secondary label colour at 40% opacity, giving a faint outline on the card
    // background.
    outline.setAlphaF(0.4f);
    m_apple = wideButton(QStringLiteral("Sign in with Apple"), QStringLiteral("applelogo"), Style::secondaryLabel(),
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                       " padding: 14px; font-weight: 600; }")
            .arg(Style::cssColor(Style::cardBackground()), Style::cssColor(Style::secondaryLabel()),
                Style::cssColor(outline)),
        content);
    m_apple->setEnabled(false);
    // Overrides the pointing-hand cursor that wideButton sets, since this button cannot be
    // pressed.
    m_apple->setCursor(Qt::ArrowCursor);
    m_apple->setToolTip(QStringLiteral("Not available yet"));
    // Carries the tooltip's text to assistive technology, which does not rely on hovering.
    m_apple->setAccessibleDescription(QStringLiteral("Not available yet"));
    addInset(layout, m_apple);

    // The two rules each take stretch 1, so they share the leftover width equally and keep the
    // caption centred between them.
    auto *divider = new QHBoxLayout;
    divider->setContentsMargins(sideMargin, 0, sideMargin, 0);
    divider->setSpacing(10);
    divider->addWidget(rule(content), 1, Qt::AlignVCenter);
    divider->addWidget(Style::label(
        QStringLiteral("or demo account"), Style::TextStyle::Caption, QFont::Normal, Style::secondaryLabel(), content));
    divider->addWidget(rule(content), 1, Qt::AlignVCenter);
    layout->addLayout(divider);

    auto *form = new QVBoxLayout;
    form->setContentsMargins(sideMargin, 0, sideMargin, 0);
    form->setSpacing(10);

    // Starts filled with the preset address; the password field stays empty until typed or filled
    // by m_fillDemo.
    m_email = new QLineEdit(SalesPresets::accountEmail(), content);
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setAccessibleName(QStringLiteral("Email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addWidget(m_email);

    m_password = new QLineEdit(content);
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    // Hidden-text and sensitive-data hints keep on-screen keyboards from showing or learning the
    // password.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // Only the password field submits on Return; Return in the e-mail field starts nothing.
    connect(m_password, &QLineEdit::returnPressed, this, &SalesAuthView::signIn);
    form->addWidget(m_password);

    m_error = Style::label(QString(), Style::TextStyle::Caption, QFont::Normal, Style::red(), content);
    // Read out as the message itself; what kind of line it is goes in the description.
    m_error->setAccessibleDescription(QStringLiteral("Sign-in error"));
    // The button below stays put when a message appears.
    SteadyLayout::reserveRoom(m_error, 2);
    m_error->hide();
    form->addWidget(m_error);

    // One shared caption for the text and the accessible name, so redraw can restore exactly the
    // text it clears.
    m_signIn = new QPushButton(signInText, content);
    Style::makeProminent(m_signIn, SalesStyle::slate());
    m_signIn->setStyleSheet(m_signIn->styleSheet() + QStringLiteral("QPushButton { padding: 12px 16px; }"));
    m_signIn->setAccessibleName(signInText);
    // The spinner is a child of the button, centred by a layout on the button itself, so it shows
    // over the button's face.
    m_spinner = new ActivitySpinner(Qt::white, 18, m_signIn);
    auto *spinnerLayout = new QHBoxLayout(m_signIn);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    // Not disabled while a sign-in runs: a second press starts a second sign-in.
    connect(m_signIn, &QPushButton::clicked, this, &SalesAuthView::signIn);
    form->addWidget(m_signIn);

    m_fillDemo = new QPushButton(QStringLiteral("Fill Demo AE Credentials"), content);
    Style::makePlain(m_fillDemo);
    m_fillDemo->setFont(Style::font(Style::TextStyle::Caption));
    m_fillDemo->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Style::cssColor(SalesStyle::gold())));
    connect(m_fillDemo, &QPushButton::clicked, this, &SalesAuthView::fillDemoCredentials);
    form->addWidget(m_fillDemo, 0, Qt::AlignHCenter);

    layout->addLayout(form);
    layout->addStretch(1);

    // Both store signals run the whole redraw, since it reads both values afresh each time.
    connect(m_store, &SalesStore::isLoadingChanged, this, &SalesAuthView::redraw);
    connect(m_store, &SalesStore::errorMessageChanged, this, &SalesAuthView::redraw);
    // Matches the screen to the store at once, in case a sign-in is already running or an error is
    // already set.
    redraw();
}

// Derives the whole visible state from the store's error message and loading flag.
void SalesAuthView::redraw()
{
    const QString error = m_store->errorMessage();
    m_error->setText(error);
    // No message, no line; its room stays, so the form holds still.
    m_error->setVisible(!error.isEmpty());

    const bool loading = m_store->isLoading();
    // Only the caption empties while loading; the accessible name keeps the sign-in text and the
    // description adds "Signing in".
    m_signIn->setText(loading ? QString() : signInText);
    m_signIn->setAccessibleDescription(loading ? QStringLiteral("Signing in") : QString());
    m_spinner->setVisible(loading);
}

// When formUrl yields no URL from the store's base address and the path, the press does nothing.
void SalesAuthView::openGoogleSignIn()
{
    // The browser takes it from here; nothing comes back to this screen.
    if (const std::optional<QUrl> url = HostConfig::formUrl(m_store->baseUrl(), QStringLiteral("/api/auth/google")))
        QDesktopServices::openUrl(*url);
}

// Passes the field texts as they stand; nothing is trimmed or checked for being empty here.
void SalesAuthView::signIn()
{
    // The result shows through the store: the dashboard, or the error line.
    m_store->loginWithPassword(m_email->text(), m_password->text());
}

// Overwrites both fields with the preset values; it does not sign in by itself.
void SalesAuthView::fillDemoCredentials()
{
    m_email->setText(SalesPresets::accountEmail());
    m_password->setText(SalesPresets::accountPassword());
}
