#pragma once

#include <QList>
#include <QRect>
#include <QString>

// Where a window goes back to: the last size and position each product's windows
// had, kept in the user's settings, brought back onto the screens that exist now.
namespace WindowPlacement {

// The settings group for a product label; the label is percent-encoded, so a "/"
// or a blank in it cannot make a group of its own.
QString settingsGroup(const QString &label);

// `saved` on the screen (available area) it overlaps most, or the first screen
// when it overlaps none (a screen unplugged since): shrunk to fit that screen,
// then moved just far enough to lie wholly on it. Null when there is no screen.
QRect clamped(const QRect &saved, const QList<QRect> &screens);

struct Saved
{
    QRect geometry; // null: none saved
    bool maximized = false;
};

Saved load(const QString &label);
void save(const QString &label, const QRect &normalGeometry, bool maximized);

} // namespace WindowPlacement
