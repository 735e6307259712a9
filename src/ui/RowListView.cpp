/*
 * Wraps a list view around a RowDelegate it owns and adds two independent modes. A navigable list
 * shows disclosure chevrons and a pointing cursor, and turns a click, or Return or Enter on the
 * current row, into rowActivated(). A fitting list drops its scroll bar and passes wheel events
 * up. After each geometry pass it also fixes its own height to the content height, so the page
 * around it scrolls instead.
 */
#include "RowListView.h"

#include "RowDelegate.h"
#include "RowListModel.h"

#include <QKeyEvent>
#include <QWheelEvent>

RowListView::RowListView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new RowDelegate(this))
{
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true); // hover highlight
    setUniformItemSizes(false);
    // Our rows paint their own separators; no grid, no alternating fill.
    setAlternatingRowColors(false);
    setSpacing(0);
    // Used only when doItemsLayout picks Batched, which lays out 1000 rows per pass.
    setBatchSize(layoutBatchRows);
    viewport()->setAttribute(Qt::WA_Hover);

    // Only a navigable list reports clicks, and an invalid index, such as a click below the last
    // row, is dropped.
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (m_navigable && index.isValid())
            Q_EMIT rowActivated(index.row());
    });
}

void RowListView::setRowModel(RowListModel *model)
{
    setModel(model);
}

RowListModel *RowListView::rowModel() const
{
    return qobject_cast<RowListModel *>(model());
}

void RowListView::setLook(const RowLook &look)
{
    m_delegate->setLook(look);
    // A new look can change row heights, so the items are laid out again on a later event loop
    // turn instead of at once.
    scheduleDelayedItemsLayout();
}

void RowListView::setNavigable(bool navigable)
{
    m_navigable = navigable;
    m_delegate->setShowsDisclosure(navigable);
    viewport()->setCursor(navigable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void RowListView::setFitsRows(bool fits)
{
    m_fitsRows = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Wrapped rows change height with the width: lay them out again when it changes.
    setResizeMode(fits ? QListView::Adjust : QListView::Fixed);
    setWordWrap(fits);
    setStyleSheet(fits ? QStringLiteral("QListView { background: transparent; border: none; }") : QString());
    viewport()->setAutoFillBackground(!fits);
    setSizePolicy(QSizePolicy::Expanding, fits ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    if (fits) {
        // Starts at zero; updateGeometries then replaces it with the content height.
        setFixedHeight(0);
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometries();
}

void RowListView::doItemsLayout()
{
    // For example 2500 rows exceed 2000 and are laid out in batches of 1000; 2000 rows or fewer,
    // or no model, take one pass.
    const LayoutMode mode = model() && model()->rowCount() > batchedLayoutRows ? Batched : SinglePass;
    if (layoutMode() != mode)
        setLayoutMode(mode);
    QListView::doItemsLayout();
}

void RowListView::updateGeometries()
{
    QListView::updateGeometries();
    if (!m_fitsRows)
        return;
    // An empty or absent model gives height 0, so the list takes no room; an unchanged height
    // skips setFixedHeight.
    const int height = model() && model()->rowCount() > 0 ? contentsSize().height() : 0;
    if (height != this->height())
        setFixedHeight(height);
}

void RowListView::wheelEvent(QWheelEvent *event)
{
    // The page scrolls, not a list as tall as its rows.
    if (m_fitsRows) {
        // Ignored so the event goes on to the parent, the scrolling page.
        event->ignore();
        return;
    }
    QListView::wheelEvent(event);
}

void RowListView::keyPressEvent(QKeyEvent *event)
{
    // Only a navigable list with a current row takes these keys; arrows and every other key go to
    // the base class.
    if (m_navigable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT rowActivated(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
