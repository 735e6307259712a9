#pragma once

#include <QColor>

// The sales portal's own colours.
namespace SalesStyle {

// Icons, amounts and the preset-fill button.
inline QColor gold()
{
    return QColor::fromRgbF(0.82f, 0.68f, 0.32f);
}
// The sign-in title and the Google button.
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
    return QColor::fromRgbF(0.96f, 0.96f, 0.96f);
}
inline QColor tileOutline()
{
    QColor grey(Qt::gray);
    grey.setAlphaF(0.2f);
    return grey;
}

} // namespace SalesStyle
