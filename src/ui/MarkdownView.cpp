#include "MarkdownView.h"

#include "Style.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QWheelEvent>
#include <QtMath>

namespace {

// QTextDocument reads a local file itself when the view loads nothing; this one never does.
class NoResourceDocument final : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

MarkdownView::MarkdownView(QWidget *parent)
    : QTextBrowser(parent)
    , m_opener([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setDocument(new NoResourceDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
        | Qt::LinksAccessibleByKeyboard);
    // Drawn on the page's own background, like the labels around it.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; padding: 0px; }"));
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::follow);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        [this] { updateGeometry(); });
}

void MarkdownView::setMarkdownText(const QString &markdown)
{
    render(false, QString(), markdown);
}

void MarkdownView::setHeadedMarkdown(const QString &heading, const QString &markdown)
{
    render(true, heading, markdown);
}

void MarkdownView::render(bool headed, const QString &heading, const QString &markdown)
{
    if (headed == m_headed && heading == m_heading && markdown == m_markdown && !document()->isEmpty())
        return;
    m_headed = headed;
    m_heading = heading;
    m_markdown = markdown;
    // GitHub's dialect without its raw HTML: a host's tags stay visible text.
    document()->setMarkdown(markdown,
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    dropImages();
    if (headed)
        insertHeading();
    spaceParagraphs();
    updateGeometry();
}

void MarkdownView::insertHeading()
{
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    if (!doc->isEmpty()) {
        // The Markdown's first block moves down, keeping its own formats.
        const QTextBlock first = doc->firstBlock();
        cursor.insertBlock(first.blockFormat(), first.charFormat());
        cursor.movePosition(QTextCursor::Start);
    }
    QTextBlockFormat block;
    block.setHeadingLevel(1);
    cursor.setBlockFormat(block);
    QTextCharFormat text;
    text.setFont(Style::font(Style::TextStyle::Title, QFont::Bold), QTextCharFormat::FontPropertiesAll);
    cursor.setBlockCharFormat(text);
    cursor.insertText(m_heading, text);
}

void MarkdownView::spaceParagraphs()
{
    // A blank line between paragraphs in the text stays a blank line's room on screen.
    const int blankLine = QFontMetrics(font()).lineSpacing();
    for (QTextBlock block = document()->begin(); block.isValid() && block.next().isValid(); block = block.next()) {
        if (block.textList() || block.blockFormat().nonBreakableLines()
            || block.blockFormat().bottomMargin() >= blankLine)
            continue;
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setBottomMargin(blankLine);
        cursor.setBlockFormat(format);
    }
}

void MarkdownView::dropImages()
{
    // Qt's image handler reads a named local file by itself when no resource is
    // given, so a host's document could show any picture on this machine. Images are
    // replaced by their title, if any, as plain text.
    struct Image
    {
        int position;
        int length;
        QString title;
    };
    QList<Image> images;
    QTextDocument *doc = document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                images.append({fragment.position(), fragment.length(), fragment.charFormat().toolTip()});
        }
    }
    QTextCursor cursor(doc);
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->title, QTextCharFormat());
    }
}

bool MarkdownView::isOpenable(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void MarkdownView::follow(const QUrl &url)
{
    if (isOpenable(url) && m_opener)
        m_opener(url);
}

QVariant MarkdownView::loadResource(int, const QUrl &)
{
    // Images and style sheets named by a document are never fetched, from the
    // network or from this machine's files.
    return {};
}

int MarkdownView::heightForWidth(int width) const
{
    QTextDocument *doc = document();
    const qreal previous = doc->textWidth();
    doc->setTextWidth(qMax(1, width - 2 * frameWidth()));
    const int height = qCeil(doc->size().height()) + 2 * frameWidth();
    doc->setTextWidth(previous);
    return height;
}

QSize MarkdownView::sizeHint() const
{
    const int width = qMax(200, this->width());
    return QSize(width, heightForWidth(width));
}

QSize MarkdownView::minimumSizeHint() const
{
    return QSize(50, heightForWidth(qMax(50, width())));
}

void MarkdownView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

void MarkdownView::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
