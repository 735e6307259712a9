/*
 * Builds the console page from cards in a scrolling column, then mirrors the store: each store
 * signal runs one show method that redraws its part, and the constructor calls them all once so
 * the page starts in step with the store. Input flows back the other way: editor text goes to
 * setPrompt, the button and Ctrl+Return to executePrompt, Sign Out to setSignedIn(false). The tool
 * list loads each time the page is shown, tied to m_loadScope, which the destructor deletes only
 * after cutting the store's connections. While a run is in progress a timer cycles the execute
 * button's icon through spinner frames.
 */
#include "McpConsoleView.h"

#include "McpResultView.h"
#include "McpStore.h"
#include "McpToolListModel.h"
#include "ui/ActivitySpinner.h"
#include "ui/Card.h"
#include "ui/LoadingRow.h"
#include "ui/RowDelegate.h"
#include "ui/RowListView.h"
#include "ui/ScrollingContent.h"
#include "ui/SteadyLayout.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace {

// Side in pixels of the execute button's play icon and of every spinner frame drawn on it.
constexpr int buttonIconSize = 16;

// The colour arrives by value, so the caller's copy keeps its alpha; alpha runs from 0 to 1.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The tool rows: the terminal icon before each, the whole name however long,
// a faint rule under each.
RowLook toolRowLook()
{
    constexpr int iconSize = 18;
    RowLook look;
    look.horizontalInset = 0;
    look.verticalInset = 4;
    look.lineSpacing = 2;
    look.icon = SymbolIcon::pixmap(QStringLiteral("terminal.fill"), Style::primaryTint(), iconSize);
    look.iconSize = iconSize;
    look.iconGap = 10;
    look.divider = RowLook::Divider::Faint;
    look.focus = RowLook::Focus::Outline;
    // The list has no selection, so rows are only read and never highlighted.
    look.highlightsRows = false;
    return look;
}

} // namespace

const QString McpConsoleView::builtInToolsText
    = QStringLiteral("Showing the built-in tool list: the tools host could not be reached.");

McpConsoleView::McpConsoleView(McpStore &store, QWidget *parent)
    : Page(parent)
    , m_store(store)
    , m_loadScope(std::make_unique<QObject>())
{
    // The tools' request first: it travels while the screen is built.
    loadOnEachShowing([this] { return m_store.loadTools(m_loadScope.get()); });

    auto *toolCard = new Card(Style::cardBackground(), 12, 10);
    m_toolHeading = Style::label(QString(), Style::TextStyle::Headline);
    toolCard->addWidget(m_toolHeading);
    m_builtInTools = Style::label(builtInToolsText, Style::TextStyle::Caption, QFont::Normal, Style::secondaryLabel());
    m_builtInTools->hide();
    toolCard->addWidget(m_builtInTools);
    // The model reads the store; the destructor disconnects the store from it before the load
    // scope goes.
    m_toolModel = new McpToolListModel(store, this);
    m_toolList = new RowListView(toolCard);
    m_toolList->setFitsRows(true);
    m_toolList->setSelectionMode(QAbstractItemView::NoSelection);
    m_toolList->setLook(toolRowLook());
    m_toolList->setRowModel(m_toolModel);
    m_toolList->setAccessibleName(QStringLiteral("Registered Tools"));
    m_loading = new LoadingRow(m_toolList, toolCard);
    // The card already insets its rows.
    m_loading->layout()->setContentsMargins(0, 8, 0, 8);
    toolCard->addWidget(m_loading);
    toolCard->addWidget(m_toolList);
    showLoadsIn(m_loading);

    auto *layout = ScrollingContent::install(this, Style::defaultMargins(), 18);
    SteadyLayout::capWidth(layout->parentWidget(), layout);

    // Header: title and address on the left, "Sign Out" on the right.
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(Style::label(QStringLiteral("Execution Console"), Style::TextStyle::Title2, QFont::Bold));
    m_email = Style::label(QString(), Style::TextStyle::Caption, QFont::Normal, Style::secondaryLabel());
    titles->addWidget(m_email);
    header->addLayout(titles, 1);
    m_signOut = new QPushButton(QStringLiteral("Sign Out"));
    Style::makePlain(m_signOut);
    m_signOut->setFont(Style::font(Style::TextStyle::Caption));
    header->addWidget(m_signOut, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // Instruction card.
    auto *instruction = new Card(Style::cardBackground(), 12, 10);
    auto *instructionTitle = Style::label(QStringLiteral("Instruction / Task"), Style::TextStyle::Headline);
    instruction->addWidget(instructionTitle);
    m_editor = new QPlainTextEdit;
    m_editor->setMinimumHeight(100);
    m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Width follows the page, height stays 120: a long instruction scrolls inside the editor
    // instead of growing the card.
    m_editor->setFixedHeight(120);
    // Tab moves focus to the next control instead of typing a tab, so the keyboard can reach the
    // execute button.
    m_editor->setTabChangesFocus(true);
    m_editor->setAccessibleName(QStringLiteral("Instruction / Task"));
    // Ctrl+Return runs the instruction; Return alone starts a new line.
    m_editor->installEventFilter(this);
    m_editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 4px; }"
                       "QPlainTextEdit:focus { border: 1px solid %2; }")
            .arg(Style::cssColor(withAlpha(Style::secondaryLabel(), 0.3)), Style::cssColor(Style::blue())));
    instructionTitle->setBuddy(m_editor);
    instruction->addWidget(m_editor);
    m_error = Style::label(QString(), Style::TextStyle::Caption, QFont::Normal, Style::red());
    // Selectable so the operator can copy the failure text.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The button below stays put when a message appears: a transport failure's
    // sentence takes two lines at the window's first width.
    SteadyLayout::reserveRoom(m_error, 2);
    m_error->hide();
    instruction->addWidget(m_error);
    m_execute = new QPushButton;
    Style::makeProminent(m_execute, Style::primaryTint(), Style::WhenDisabled::KeepsFill);
    m_execute->setIconSize(QSize(buttonIconSize, buttonIconSize));
    // Built once: every new icon set on the button leaves copies in Qt's pixmap cache.
    m_executeIcon
        = SymbolIcon::icon(QStringLiteral("play.fill"), Qt::white, buttonIconSize, SymbolIcon::WhenDisabled::Kept);
    m_execute->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The shortcut is written in the platform's own notation for Ctrl+Return.
    m_execute->setToolTip(QStringLiteral("Run the instruction (%1)")
                              .arg(QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText)));
    instruction->addWidget(m_execute);
    layout->addWidget(instruction);

    // Started and stopped only by showExecution; each timeout draws the next frame.
    m_spinner = new QTimer(this);
    m_spinner->setInterval(ActivitySpinner::frameInterval);
    connect(m_spinner, &QTimer::timeout, this, &McpConsoleView::advanceSpinner);

    // Result card, only while there is a result.
    m_resultCard = new Card(Style::cardBackground(), 12, 8);
    auto *resultHeader = new QHBoxLayout;
    resultHeader->setSpacing(6);
    resultHeader->addWidget(
        SymbolIcon::label(QStringLiteral("checkmark.circle.fill"), Style::green(), 16, QStringLiteral("Succeeded")));
    resultHeader->addWidget(
        Style::label(QStringLiteral("Execution Result"), Style::TextStyle::Headline, QFont::Normal, Style::green()), 1);
    m_resultCard->addLayout(resultHeader);
    auto *resultBox = new Card(Style::cardBackgroundTertiary(), 8, 0);
    // The result view sizes itself to its text; m_result keeps it as a QTextEdit and showResult
    // casts back.
    auto *resultView = new McpResultView(resultBox);
    resultView->setAccessibleName(QStringLiteral("Execution Result"));
    m_result = resultView;
    resultBox->addWidget(m_result);
    m_resultCard->addWidget(resultBox);
    m_resultCard->hide();
    layout->addWidget(m_resultCard);

    // Added after the result card, so a result appears above the tool list.
    layout->addWidget(toolCard);
    layout->addStretch(1);

    connect(m_signOut, &QPushButton::clicked, &m_store, [this] { m_store.setSignedIn(false); });
    // Every edit pushes the whole typed text; the store's promptChanged then reaches showPrompt,
    // which finds the editor already matching and leaves it, cursor and all.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_store.setPrompt(typedText(m_editor)); });
    // The outcome comes back through the store's signals, not through this call.
    connect(m_execute, &QPushButton::clicked, this, [this] { m_store.executePrompt(); });

    connect(&m_store, &McpStore::currentEmailChanged, this, [this] { m_email->setText(m_store.currentEmail()); });
    connect(&m_store, &McpStore::promptChanged, this, &McpConsoleView::showPrompt);
    connect(&m_store, &McpStore::isExecutingChanged, this, &McpConsoleView::showExecution);
    connect(&m_store, &McpStore::errorMessageChanged, this, &McpConsoleView::showError);
    connect(&m_store, &McpStore::resultTextChanged, this, &McpConsoleView::showResult);
    connect(&m_store, &McpStore::toolsChanged, this, &McpConsoleView::showTools);

    // The store's signals only report changes, so the current state is drawn once here.
    m_email->setText(m_store.currentEmail());
    showPrompt();
    showExecution();
    showError();
    showResult();
    showTools();
}

McpConsoleView::~McpConsoleView()
{
    // Deleting the scope aborts a tool-list request still in flight, and the store
    // publishes at once: nothing of this half-destroyed screen may hear of it.
    disconnect(&m_store, nullptr, this, nullptr);
    disconnect(&m_store, nullptr, m_toolModel, nullptr);
    // Last, after both disconnects: aborting the load makes the store publish at once, and those
    // signals must find no receiver here.
    m_loadScope.reset();
}

QString McpConsoleView::typedText(const QPlainTextEdit *editor)
{
    // toPlainText() would also turn non-breaking spaces into spaces; the host gets them as typed.
    QString text = editor->document()->toRawText();
    // The raw document text separates paragraphs with U+2029 and soft breaks with U+2028; both
    // become "\n", so "a", Return, "b" gives "a\nb".
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void McpConsoleView::showPrompt()
{
    // Only a prompt set from outside the editor replaces its text; redrawing on the operator's own
    // typing would move the cursor and fire textChanged again.
    if (typedText(m_editor) != m_store.prompt())
        m_editor->setPlainText(m_store.prompt());
    // The button's state depends on whether the prompt is empty.
    showExecution();
}

void McpConsoleView::showExecution()
{
    const bool running = m_store.isExecuting();
    // Enabled only when no run is in progress and the prompt is not empty.
    const bool enabled = !running && !m_store.prompt().isEmpty();
    // A disabled button hands focus to the next control; keep the operator in the editor instead.
    if (!enabled && m_execute->hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
    m_execute->setEnabled(enabled);
    if (running) {
        m_execute->setText(QStringLiteral("Running..."));
        // Each run starts from frame 0.
        m_spinnerStep = 0;
        m_execute->setIcon(ActivitySpinner::frameIcon(m_spinnerStep, buttonIconSize, Qt::white));
        m_spinner->start();
    } else {
        // Stopped before the play icon is restored, so no later timeout replaces it with a spinner
        // frame.
        m_spinner->stop();
        m_execute->setText(QStringLiteral("Execute Instruction"));
        m_execute->setIcon(m_executeIcon);
    }
}

void McpConsoleView::advanceSpinner()
{
    // The last step wraps back to 0.
    m_spinnerStep = (m_spinnerStep + 1) % ActivitySpinner::steps;
    m_execute->setIcon(ActivitySpinner::frameIcon(m_spinnerStep, buttonIconSize, Qt::white));
}

void McpConsoleView::showError()
{
    const QString message = m_store.errorMessage();
    m_error->setText(message);
    // The room reserved for two lines in the constructor keeps the button still as the message
    // comes and goes.
    m_error->setVisible(!message.isEmpty());
}

void McpConsoleView::showResult()
{
    const QString text = m_store.resultText();
    // m_result is always the McpResultView the constructor built, so the cast holds.
    static_cast<McpResultView *>(m_result)->showText(text);
    // The card shows only with a result; a new run clears the store's result, which hides it.
    m_resultCard->setVisible(!text.isEmpty());
}

void McpConsoleView::showTools()
{
    // The count is the store's list size: five tools read "Registered Tools (5)".
    m_toolHeading->setText(QStringLiteral("Registered Tools (%1)").arg(m_store.tools().size()));
    m_builtInTools->setVisible(m_store.showsBuiltInTools());
}

bool McpConsoleView::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses in the editor are examined; everything else goes to the base filter.
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key_Enter is the keypad's Enter, treated like Return.
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (isReturn && key->modifiers().testFlag(Qt::ControlModifier)) {
            // As the button would: nothing while one runs or with nothing typed.
            if (m_execute->isEnabled())
                m_store.executePrompt();
            // Consumed even when the button is disabled, so Ctrl+Return never inserts a line
            // break.
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}
