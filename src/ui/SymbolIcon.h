#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QString>

// Icons named by their symbol names ("globe", "play.fill", ...): small SVGs of
// our own in resources/icons, drawn in any colour.
namespace SymbolIcon {

// The icon in `color`; a null icon when no such symbol exists.
QIcon icon(const QString &name, const QColor &color, int size = 20);
QPixmap pixmap(const QString &name, const QColor &color, int size = 20);

// A label showing the symbol; screen readers hear `accessibleName`.
QLabel *label(const QString &name, const QColor &color, int size, const QString &accessibleName,
              QWidget *parent = nullptr);

} // namespace SymbolIcon
