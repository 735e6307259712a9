#include "StatusLine.h"

#include "ui/SteadyLayout.h"
#include "ui/Style.h"

StatusLine::StatusLine(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(Style::font(Style::TextStyle::Caption));
    Style::setTextColor(this, Style::blue());
    // Its room is kept while empty: a message never pushes the controls below it.
    SteadyLayout::reserveRoom(this);
    setVisible(false);
}

void StatusLine::setMessage(const QString &message)
{
    setText(message);
    setVisible(!message.isEmpty());
}
