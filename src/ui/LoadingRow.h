#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class QAbstractItemView;
class QLabel;
class ActivitySpinner;

// One "Loading…" row with the spinner, for a list that a host fills: shown while
// a load is out and the list has no rows yet, so a slow host never leaves a blank
// list with no sign of life. Put it in the layout just above the list.
class LoadingRow final : public QWidget
{
    Q_OBJECT
public:
    static const QString text;

    explicit LoadingRow(QAbstractItemView *list, QWidget *parent = nullptr);

    // Counts as loading until `task` ends; overlapping loads count until the last ends.
    void track(QCoro::Task<> &&task);
    void loadStarted();
    void loadFinished();
    bool isLoading() const { return m_pending > 0; }

    QLabel *label() const { return m_label; }

Q_SIGNALS:
    void loadingChanged(bool loading);

private:
    void refresh();

    QPointer<QAbstractItemView> m_list;
    ActivitySpinner *m_spinner;
    QLabel *m_label;
    int m_pending = 0;
};
