#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The application: a group of windows, each with its own root screen. Windows
// come back where this product's windows were last closed, on a screen that exists.
class QelNativeApp final : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultWidth = 520;
    static constexpr int defaultHeight = 740;
    // A further window opens this far right and down of the one opened before it.
    static constexpr int cascadeOffset = 28;

    explicit QelNativeApp(QObject *parent = nullptr);

    // Opens one more window of the group, with fresh state.
    QWidget *openWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(QWidget *window);

    QString m_label;
    QList<QPointer<QWidget>> m_windows;
};
