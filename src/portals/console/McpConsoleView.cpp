#include "McpConsoleView.h"

#include "McpStore.h"
#include "McpToolListModel.h"
#include "ui/ActivitySpinner.h"
#include "ui/Card.h"
#include "ui/LoadingRow.h"
#include "ui/ScrollingContent.h"
#include "ui/SteadyLayout.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <QCoro/QCoroTask>

#include <cmath>

namespace {

constexpr int buttonIconSize = 16;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Host output shown as plain text, never interpreted: monospaced, selectable,
// wrapped anywhere so long tokens never widen the page, and as tall as its text
// so the page, not the block, scrolls.
class ResultTextView final : public QTextEdit
{
public:
    explicit ResultTextView(QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setAcceptRichText(false);
        setUndoRedoEnabled(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
        viewport()->setAutoFillBackground(false);
        setFont(Style::monospacedFont(Style::TextStyle::Body));
        document()->setDocumentMargin(0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    }

    void showText(const QString &text)
    {
        setPlainText(text);
        fitHeight();
    }

    QSize sizeHint() const override { return {QTextEdit::sizeHint().width(), fittedHeight()}; }
    QSize minimumSizeHint() const override { return {0, fittedHeight()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }

private:
    int fittedHeight() const
    {
        const QMargins margins = contentsMargins();
        return int(std::ceil(document()->size().height())) + margins.top() + margins.bottom();
    }
    void fitHeight()
    {
        const int height = fittedHeight();
        if (height != this->height())
            setFixedHeight(height);
    }
};

// One tool row: the terminal icon, then the name (semibold, monospaced) over
// the description (caption, secondary), 4 above and below, a divider under it.
class ToolRowDelegate final : public QStyledItemDelegate
{
public:
    explicit ToolRowDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
        , m_nameFont(Style::monospacedFont(Style::TextStyle::Subheadline, QFont::DemiBold))
        , m_descriptionFont(Style::font(Style::TextStyle::Caption))
        , m_icon(SymbolIcon::pixmap(QStringLiteral("terminal.fill"), Style::primaryTint(), iconSize))
    { }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width = qMax(m_view->viewport()->width(), iconSize + gap + 40);
        const Lines lines = measure(index, textWidth(width));
        return {width, padding + lines.name + lineGap + lines.description + padding + dividerHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRect row = option.rect;
        const int width = textWidth(row.width());
        const Lines lines = measure(index, width);
        const int left = row.left() + iconSize + gap;
        const int top = row.top() + padding;
        const int contentHeight = lines.name + lineGap + lines.description;

        painter->drawPixmap(row.left(), top + (contentHeight - iconSize) / 2, m_icon);

        painter->setFont(m_nameFont);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRect(left, top, width, lines.name), nameFlags, index.data(Qt::DisplayRole).toString());

        painter->setFont(m_descriptionFont);
        painter->setPen(Style::secondaryLabel());
        painter->drawText(QRect(left, top + lines.name + lineGap, width, lines.description), descriptionFlags,
            index.data(McpToolListModel::DescriptionRole).toString());

        painter->fillRect(QRect(row.left(), row.bottom() - dividerHeight + 1, row.width(), dividerHeight),
            withAlpha(Style::secondaryLabel(), 0.3));

        if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus()) {
            painter->setPen(QPen(Style::blue(), 1.0));
            painter->drawRect(row.adjusted(0, 0, -1, -1 - dividerHeight));
        }
        painter->restore();
    }

private:
    static constexpr int iconSize = 18;
    static constexpr int gap = 10;
    static constexpr int padding = 4;
    static constexpr int lineGap = 2;
    static constexpr int dividerHeight = 1;
    static constexpr int nameFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
    static constexpr int descriptionFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

    struct Lines
    {
        int name;
        int description;
    };

    static int textWidth(int rowWidth) { return qMax(1, rowWidth - iconSize - gap); }

    Lines measure(const QModelIndex &index, int width) const
    {
        const QRect box(0, 0, width, 1 << 20);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString description = index.data(McpToolListModel::DescriptionRole).toString();
        const QFontMetrics nameMetrics(m_nameFont);
        const QFontMetrics descriptionMetrics(m_descriptionFont);
        return {qMax(nameMetrics.height(), nameMetrics.boundingRect(box, nameFlags, name).height()),
            description.isEmpty() ? descriptionMetrics.height()
                                  : descriptionMetrics.boundingRect(box, descriptionFlags, description).height()};
    }

    QListView *m_view;
    QFont m_nameFont;
    QFont m_descriptionFont;
    QPixmap m_icon;
};

// The tool rows inside the page: as tall as all its rows, so the page scrolls
// and the list never shows a scroll bar of its own.
class ToolListView final : public QListView
{
public:
    explicit ToolListView(QWidget *parent)
        : QListView(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setResizeMode(QListView::Adjust);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(0);
    }

protected:
    void updateGeometries() override
    {
        QListView::updateGeometries();
        const int height = model() && model()->rowCount() > 0 ? contentsSize().height() : 0;
        if (height != this->height())
            setFixedHeight(height);
    }
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

} // namespace

const QString McpConsoleView::builtInToolsText
    = QStringLiteral("Showing the built-in tool list: the tools host could not be reached.");

McpConsoleView::McpConsoleView(McpStore &store, QWidget *parent)
    : Page(parent)
    , m_store(store)
    , m_loadScope(std::make_unique<QObject>())
{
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
    m_editor->setFixedHeight(120);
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
    m_executeIcon = SymbolIcon::icon(QStringLiteral("play.fill"), Qt::white, buttonIconSize, SymbolIcon::WhenDisabled::Kept);
    m_execute->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_execute->setToolTip(QStringLiteral("Run the instruction (%1)")
                              .arg(QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText)));
    instruction->addWidget(m_execute);
    layout->addWidget(instruction);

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
    auto *resultView = new ResultTextView(resultBox);
    resultView->setAccessibleName(QStringLiteral("Execution Result"));
    m_result = resultView;
    resultBox->addWidget(m_result);
    m_resultCard->addWidget(resultBox);
    m_resultCard->hide();
    layout->addWidget(m_resultCard);

    // Tool card.
    auto *toolCard = new Card(Style::cardBackground(), 12, 10);
    m_toolHeading = Style::label(QString(), Style::TextStyle::Headline);
    toolCard->addWidget(m_toolHeading);
    m_builtInTools = Style::label(builtInToolsText, Style::TextStyle::Caption, QFont::Normal, Style::secondaryLabel());
    m_builtInTools->hide();
    toolCard->addWidget(m_builtInTools);
    m_toolModel = new McpToolListModel(store, this);
    m_toolList = new ToolListView(toolCard);
    m_toolList->setItemDelegate(new ToolRowDelegate(m_toolList));
    m_toolList->setModel(m_toolModel);
    m_toolList->setAccessibleName(QStringLiteral("Registered Tools"));
    m_loading = new LoadingRow(m_toolList, toolCard);
    // The card already insets its rows.
    m_loading->layout()->setContentsMargins(0, 8, 0, 8);
    toolCard->addWidget(m_loading);
    toolCard->addWidget(m_toolList);
    layout->addWidget(toolCard);
    layout->addStretch(1);

    connect(m_signOut, &QPushButton::clicked, &m_store, [this] { m_store.setSignedIn(false); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_store.setPrompt(typedText(m_editor)); });
    connect(m_execute, &QPushButton::clicked, this, [this] { m_store.executePrompt(); });
    connect(this, &Page::appeared, this, &McpConsoleView::loadTools);
    setReloadable(true);
    connect(this, &Page::reloadRequested, this, &McpConsoleView::loadTools);

    connect(&m_store, &McpStore::currentEmailChanged, this, [this] { m_email->setText(m_store.currentEmail()); });
    connect(&m_store, &McpStore::promptChanged, this, &McpConsoleView::showPrompt);
    connect(&m_store, &McpStore::isExecutingChanged, this, &McpConsoleView::showExecution);
    connect(&m_store, &McpStore::errorMessageChanged, this, &McpConsoleView::showError);
    connect(&m_store, &McpStore::resultTextChanged, this, &McpConsoleView::showResult);
    connect(&m_store, &McpStore::toolsChanged, this, &McpConsoleView::showTools);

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
    m_loadScope.reset();
}

QString McpConsoleView::typedText(const QPlainTextEdit *editor)
{
    // toPlainText() would also turn non-breaking spaces into spaces; the host gets them as typed.
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void McpConsoleView::loadTools()
{
    m_loading->track(m_store.loadTools(m_loadScope.get()));
}

void McpConsoleView::showPrompt()
{
    if (typedText(m_editor) != m_store.prompt())
        m_editor->setPlainText(m_store.prompt());
    showExecution();
}

void McpConsoleView::showExecution()
{
    const bool running = m_store.isExecuting();
    const bool enabled = !running && !m_store.prompt().isEmpty();
    // A disabled button hands focus to the next control; keep the operator in the editor instead.
    if (!enabled && m_execute->hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
    m_execute->setEnabled(enabled);
    if (running) {
        m_execute->setText(QStringLiteral("Running..."));
        m_spinnerStep = 0;
        m_execute->setIcon(ActivitySpinner::frameIcon(m_spinnerStep, buttonIconSize, Qt::white));
        m_spinner->start();
    } else {
        m_spinner->stop();
        m_execute->setText(QStringLiteral("Execute Instruction"));
        m_execute->setIcon(m_executeIcon);
    }
}

void McpConsoleView::advanceSpinner()
{
    m_spinnerStep = (m_spinnerStep + 1) % ActivitySpinner::steps;
    m_execute->setIcon(ActivitySpinner::frameIcon(m_spinnerStep, buttonIconSize, Qt::white));
}

void McpConsoleView::showError()
{
    const QString message = m_store.errorMessage();
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

void McpConsoleView::showResult()
{
    const QString text = m_store.resultText();
    static_cast<ResultTextView *>(m_result)->showText(text);
    m_resultCard->setVisible(!text.isEmpty());
}

void McpConsoleView::showTools()
{
    m_toolHeading->setText(QStringLiteral("Registered Tools (%1)").arg(m_store.tools().size()));
    m_builtInTools->setVisible(m_store.showsBuiltInTools());
}

bool McpConsoleView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (isReturn && key->modifiers().testFlag(Qt::ControlModifier)) {
            // As the button would: nothing while one runs or with nothing typed.
            if (m_execute->isEnabled())
                m_store.executePrompt();
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}
