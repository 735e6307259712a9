/*
 * Lays out one checkable push button per segment in an exclusive QButtonGroup, giving each button
 * its position in the list as its group id, so the group's checked id is the current index. A
 * style sheet scoped by object name draws the rounded track and the checked, hovered and focused
 * segments. Only the segment that becomes checked emits currentIndexChanged. Index-taking methods
 * read through QList::value, so an index out of range finds no button and does nothing.
 */
#include "SegmentedPicker.h"

#include "ui/Style.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedPicker::SegmentedPicker(const QString &label, const QStringList &segments, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_group(new QButtonGroup(this))
{
    // The style sheet's selectors match this object name, so its rules reach only this picker and
    // the buttons inside it.
    setObjectName(QStringLiteral("segmentedPicker"));
    // A plain QWidget paints no style-sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(label);
    // For an unchecked segment the focus rule's 2px border plus 3px padding equals the 5px padding
    // it replaces, so the text does not shift when focus arrives.
    setStyleSheet(
        QStringLiteral("#segmentedPicker { background: %1; border-radius: 8px; }"
                       "#segmentedPicker QPushButton { border: none; border-radius: 6px; background: transparent;"
                       " padding: 5px 10px; color: %2; outline: none; }"
                       "#segmentedPicker QPushButton:hover { background: %3; }"
                       "#segmentedPicker QPushButton:checked { background: %4; font-weight: 600;"
                       " border: 1px solid %5; }"
                       "#segmentedPicker QPushButton:focus { border: 2px solid %6; padding: 3px 8px; }")
            .arg(Style::cssColor(Style::cardBackground()), Style::cssColor(Style::label()),
                Style::cssColor(Style::cardBackgroundTertiary()), Style::cssColor(Style::fieldBackground()),
                Style::cssColor(Style::separator()), Style::cssColor(Style::focusRing())));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_group->setExclusive(true);
    for (int i = 0; i < segments.size(); ++i) {
        auto *button = new QPushButton(segments.at(i), this);
        button->setCheckable(true);
        button->setFont(Style::font(Style::TextStyle::Subheadline));
        button->setCursor(Qt::PointingHandCursor);
        // Reached with Tab, not taken by a click, so the focus ring means keyboard focus.
        button->setFocusPolicy(Qt::TabFocus);
        button->setAccessibleName(segments.at(i));
        button->setAccessibleDescription(label);
        // Id i is the segment's position, which lets checkedId() serve as currentIndex().
        m_group->addButton(button, i);
        m_segments.append(button);
        // Stretch 1 on every button shares the width equally among the segments.
        layout->addWidget(button, 1);
    }
    // This check comes before the connect below, so the starting selection emits nothing; with no
    // segments nothing is checked and currentIndex() is -1.
    if (!m_segments.isEmpty())
        m_segments.first()->setChecked(true);
    // idToggled fires for the segment losing its check and for the one gaining it; only the gain
    // emits, so one switch gives one signal.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            Q_EMIT currentIndexChanged(id);
    });
}

int SegmentedPicker::currentIndex() const
{
    return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    // Checking the segment that is already checked toggles nothing and emits nothing.
    if (QPushButton *button = m_segments.value(index))
        button->setChecked(true);
}

QString SegmentedPicker::segmentText(int index) const
{
    QPushButton *button = m_segments.value(index);
    return button ? button->text() : QString();
}

void SegmentedPicker::setSegmentText(int index, const QString &text)
{
    if (QPushButton *button = m_segments.value(index)) {
        button->setText(text);
        // The accessible name follows the new text, as the constructor set it from the same
        // string.
        button->setAccessibleName(text);
    }
}
