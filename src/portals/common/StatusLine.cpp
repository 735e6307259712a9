#include "StatusLine.h"

#include "ui/Style.h"

StatusLine::StatusLine(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(Style::font(Style::TextStyle::Caption));
    Style::setTextColor(this, Style::blue());
    setVisible(false);
}

void StatusLine::setMessage(const QString &message)
{
    setText(message);
    setVisible(!message.isEmpty());
}
