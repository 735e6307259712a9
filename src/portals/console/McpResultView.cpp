/*
 * A read-only QTextEdit that makes its own height equal its document's height. It refits whenever
 * the text is set, the widget is resized (which rewraps the text) or the document layout reports a
 * new size. Its scroll bars are off and wheel events pass on, so the page around it does the
 * scrolling.
 */
#include "McpResultView.h"

#include "ui/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

McpResultView::McpResultView(QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    // Text enters through setPlainText only, so markup in host output shows as characters.
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Lines break at word boundaries when possible and anywhere within a word that is wider than
    // the view.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
    viewport()->setAutoFillBackground(false);
    setFont(Style::monospacedFont(Style::TextStyle::Body));
    // With no document margin, the fitted height is the text height plus the widget's contents
    // margins.
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Catches layout changes that come after showText, such as a new font or delayed rewrapping.
    connect(
        document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitHeight(); });
}

void McpResultView::showText(const QString &text)
{
    setPlainText(text);
    fitHeight();
}

QSize McpResultView::sizeHint() const
{
    return {QTextEdit::sizeHint().width(), fittedHeight()};
}

QSize McpResultView::minimumSizeHint() const
{
    return {0, fittedHeight()};
}

void McpResultView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A new width rewraps the lines and so changes the height.
    fitHeight();
}

void McpResultView::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes to the parent, so the scrolling page moves instead of this
    // block.
    event->ignore();
}

int McpResultView::fittedHeight() const
{
    const QMargins margins = contentsMargins();
    // Rounded up so a fractional height such as 100.4 becomes 101 and the last line is not
    // clipped.
    return int(std::ceil(document()->size().height())) + margins.top() + margins.bottom();
}

void McpResultView::fitHeight()
{
    const int height = fittedHeight();
    // setFixedHeight causes another resize, which calls this again; the equality check ends that
    // loop.
    if (height != this->height())
        setFixedHeight(height);
}
