#pragma once

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// The one scrolling page: a frameless area filling its host that scrolls
// vertically only, holding a column of content as wide as the view.
namespace ScrollingContent {

// Fills `host` edge to edge with the scroll area, still without content. The area is a
// Tab stop while it has something to scroll.
QScrollArea *addArea(QWidget *host);
// The area is never a Tab stop: Tab moves between its controls and it scrolls to the one with focus.
void neverTabStop(QScrollArea *area);

// A new content column, not yet in an area; its widget is the layout's parent.
// Fill it before `area->setWidget(layout->parentWidget())` when the area is on
// screen already, so its widgets are laid out and shown at once.
QVBoxLayout *column(const QMargins &margins, int spacing);

// The usual page body: the area in `host` with an empty column to fill.
QVBoxLayout *install(QWidget *host, const QMargins &margins, int spacing);

} // namespace ScrollingContent
