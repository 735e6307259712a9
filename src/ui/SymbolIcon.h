#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QString>

// Icons named by their symbol names ("globe", "play.fill", ...): small SVGs of
// our own in resources/icons, drawn in any colour.
namespace SymbolIcon {

// The icon in `color`, drawn from its SVG at whatever pixel ratio it is shown; a null icon
// when no such symbol exists. A scheme colour follows the scheme. Disabled, it is drawn
// faded, unless `whenDisabled` keeps it as it is.
enum class WhenDisabled { Faded, Kept };
QIcon icon(const QString &name, const QColor &color, int size = 20, WhenDisabled whenDisabled = WhenDisabled::Faded);
QPixmap pixmap(const QString &name, const QColor &color, int size = 20);

// A label showing the symbol; screen readers hear `accessibleName`.
QLabel *label(
    const QString &name, const QColor &color, int size, const QString &accessibleName, QWidget *parent = nullptr);
// Redraws a symbol label of `label` (any other widget is left alone) in the scheme now in force.
void follow(QWidget *widget);

} // namespace SymbolIcon
