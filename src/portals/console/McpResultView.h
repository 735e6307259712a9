#pragma once

#include <QTextEdit>

// Host output shown as plain text, never interpreted: monospaced, selectable,
// wrapped anywhere so long tokens never widen the page, and as tall as its text
// so the page, not the block, scrolls.
class McpResultView final : public QTextEdit
{
public:
    explicit McpResultView(QWidget *parent = nullptr);

    void showText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int fittedHeight() const;
    void fitHeight();
};
