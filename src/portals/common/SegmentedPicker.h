#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QPushButton;

// A segmented control: a row of mutually exclusive segments, the first one
// selected at the start. Screen readers hear the picker's label and each
// segment's text.
class SegmentedPicker final : public QWidget
{
    Q_OBJECT
public:
    SegmentedPicker(const QString &label, const QStringList &segments, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    int count() const { return int(m_segments.size()); }
    int currentIndex() const;
    void setCurrentIndex(int index);
    QString segmentText(int index) const;
    void setSegmentText(int index, const QString &text);
    QPushButton *segment(int index) const { return m_segments.value(index); }

Q_SIGNALS:
    void currentIndexChanged(int index);

private:
    QString m_label;
    QButtonGroup *m_group;
    QList<QPushButton *> m_segments;
};
