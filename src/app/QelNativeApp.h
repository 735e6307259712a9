#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The application: a group of windows, each with its own root screen.
class QelNativeApp final : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultWidth = 520;
    static constexpr int defaultHeight = 740;

    explicit QelNativeApp(QObject *parent = nullptr);

    // Opens one more window of the group, with fresh state.
    QWidget *openWindow();
};
