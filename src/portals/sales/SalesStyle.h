#pragma once

#include "ui/Style.h"

#include <QColor>

// The sales portal's own colours; those that change with the scheme live with the others.
namespace SalesStyle {

// Icons, amounts and the preset-fill button.
inline QColor gold()
{
    return Style::salesGold();
}
// The Google button, in both schemes.
inline QColor lightGold()
{
    return QColor::fromRgbF(0.92f, 0.82f, 0.49f);
}
// The password sign-in button.
inline QColor slate()
{
    return QColor::fromRgbF(0.12f, 0.16f, 0.24f);
}
// Dashboard tiles.
inline QColor tileBackground()
{
    return Style::salesTile();
}
inline QColor tileOutline()
{
    return Style::salesTileOutline();
}

} // namespace SalesStyle
