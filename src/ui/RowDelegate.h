#pragma once

#include "RowListModel.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

// How a list draws its rows: the same drawing, each list its own measures.
struct RowLook
{
    int horizontalInset = Style::defaultPadding;
    int verticalInset = 10; // the list's row inset plus 2 points above and below
    int lineSpacing = 4;
    // Section headers sit lower, close to the rows they head.
    int headerTopInset = 18;
    int headerBottomInset = 6;

    // An icon before every row's text, centred on its lines.
    QPixmap icon;
    int iconSize = 0;
    int iconGap = 0;

    enum class Divider {
        Inset, // a separator from the text's edge to the row's end, none under headers
        Faint, // a faint rule across the whole row, under its own pixel
    };
    Divider divider = Divider::Inset;

    enum class Focus {
        None,
        Ring, // the focus ring on the current row
        Outline, // a thin outline on the current row while the list has the focus
    };
    Focus focus = Focus::None;

    // A tint under the hovered and the selected row.
    bool highlightsRows = true;
};

// Draws a RowListModel row: its lines stacked at the leading edge, each in its
// text style, elided to the width (the full text is the row's tool tip) or
// wrapped, a trailing run at the far edge, a divider below and, for rows that
// open a page, a disclosure chevron. A row of elided lines measures by its
// lines' styles alone, so measuring ten thousand rows costs no text layout.
class RowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RowDelegate(QObject *parent = nullptr);

    void setLook(const RowLook &look) { m_look = look; }
    const RowLook &look() const { return m_look; }

    void setShowsDisclosure(bool shows) { m_showsDisclosure = shows; }
    bool showsDisclosure() const { return m_showsDisclosure; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Metrics
    {
        QFont font;
        QFontMetrics metrics {QFont()};
        int height = 0;
    };
    const Metrics &metricsFor(const RowText &text) const;
    static RowLines linesOf(const QModelIndex &index);
    static bool isSectionHeader(const QModelIndex &index);

    // The room the text has in a row this wide.
    int textWidth(int rowWidth) const;
    int textLeftInset() const;
    int lineHeight(const RowLine &line, int width) const;
    int trailingWidth(const RowText &trailing, int width) const;

    mutable QHash<int, Metrics> m_metrics;
    RowLook m_look;
    bool m_showsDisclosure = false;
};
