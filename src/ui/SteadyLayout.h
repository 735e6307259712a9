#pragma once

class QLayout;
class QWidget;

// Layouts that hold still: a line that comes and goes keeps its room, and a
// page's content keeps a readable width in a wide window.
namespace SteadyLayout {

// Forms and pages are centred in at most this many pixels; lists may use the width.
constexpr int contentMaxWidth = 560;

// `line` keeps the height of `lines` lines of its font while hidden or empty, so
// the controls below it stay put when it shows a message of that many lines.
void reserveRoom(QWidget *line, int lines = 1);

// Widens the side margins of `layout`, the layout of `host`, as `host` grows, so its content is at most `maxWidth` wide
// and centred; a narrower host keeps the layout's own margins.
void capWidth(QWidget *host, QLayout *layout, int maxWidth = contentMaxWidth);

} // namespace SteadyLayout
