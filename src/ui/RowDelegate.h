#pragma once

#include "RowListModel.h"

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

// Draws a RowListModel row: its lines stacked at the leading edge, each in its
// text style, elided to the width (the full text is the row's tool tip), a
// separator below and, for rows that open a page, a disclosure chevron.
// A row's height follows from its lines' styles alone, so measuring ten
// thousand rows costs no text layout.
class RowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int horizontalInset = Style::defaultPadding;
    static constexpr int verticalInset = 10; // the list's row inset plus 2 points above and below
    static constexpr int lineSpacing = 4;

    explicit RowDelegate(QObject *parent = nullptr);

    void setShowsDisclosure(bool shows) { m_showsDisclosure = shows; }
    bool showsDisclosure() const { return m_showsDisclosure; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Metrics
    {
        QFont font;
        int height = 0;
        int ascent = 0;
    };
    const Metrics &metricsFor(Style::TextStyle style, QFont::Weight weight) const;
    static RowLines linesOf(const QModelIndex &index);

    mutable QHash<int, Metrics> m_metrics;
    bool m_showsDisclosure = false;
};
