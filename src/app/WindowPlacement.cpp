/*
 * Keeps each product label's window geometry and maximized flag in QSettings, and fits a saved
 * rectangle onto the screens given. load and save read and write the same two keys in the group
 * settingsGroup builds for the label.
 */
#include "WindowPlacement.h"

#include <QSettings>
#include <QUrl>

namespace WindowPlacement {

QString settingsGroup(const QString &label)
{
    return QStringLiteral("windows/") + QString::fromLatin1(QUrl::toPercentEncoding(label));
}

QRect clamped(const QRect &saved, const QList<QRect> &screens)
{
    // With no screens or an invalid saved rectangle the result is a null QRect.
    if (screens.isEmpty() || !saved.isValid())
        return {};
    QRect screen = screens.first();
    // Starting at zero means a screen is chosen only for a positive overlap; with none, the first
    // screen stays. Saved (2000,0,100,100) against one screen (0,0,1920,1080) overlaps nothing, so
    // that screen is used.
    qint64 bestArea = 0;
    for (const QRect &candidate : screens) {
        const QRect overlap = candidate.intersected(saved);
        const qint64 area = overlap.isValid() ? qint64(overlap.width()) * overlap.height() : 0;
        if (area > bestArea) {
            bestArea = area;
            screen = candidate;
        }
    }
    // The size is bounded first so the moves below always fit it inside. Saved (1800,50,400,300)
    // on (0,0,1920,1080) keeps its size, and its right edge 2199 moves back to 1919, giving a left
    // edge of 1520.
    QRect placed(saved.topLeft(), saved.size().boundedTo(screen.size()));
    if (placed.right() > screen.right())
        placed.moveRight(screen.right());
    if (placed.bottom() > screen.bottom())
        placed.moveBottom(screen.bottom());
    if (placed.left() < screen.left())
        placed.moveLeft(screen.left());
    if (placed.top() < screen.top())
        placed.moveTop(screen.top());
    return placed;
}

Saved load(const QString &label)
{
    QSettings settings;
    settings.beginGroup(settingsGroup(label));
    Saved saved;
    const QRect geometry = settings.value(QStringLiteral("geometry")).toRect();
    // If the stored rectangle has no positive size, geometry stays null, which means nothing was
    // saved.
    if (geometry.isValid() && geometry.width() > 0 && geometry.height() > 0)
        saved.geometry = geometry;
    saved.maximized = settings.value(QStringLiteral("maximized"), false).toBool();
    return saved;
}

void save(const QString &label, const QRect &normalGeometry, bool maximized)
{
    // An invalid geometry writes nothing, so the values saved before are kept.
    if (!normalGeometry.isValid())
        return;
    QSettings settings;
    settings.beginGroup(settingsGroup(label));
    settings.setValue(QStringLiteral("geometry"), normalGeometry);
    settings.setValue(QStringLiteral("maximized"), maximized);
}

} // namespace WindowPlacement
