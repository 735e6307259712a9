#pragma once

#include <QListView>

class RowDelegate;
class RowListModel;
struct RowLook;

// A plain list of RowListModel rows drawn by RowDelegate, smooth at ten
// thousand rows. A navigable list shows disclosure chevrons and reports a
// row's activation (click, Return or Enter) through rowActivated().
class RowListView final : public QListView
{
    Q_OBJECT
public:
    explicit RowListView(QWidget *parent = nullptr);

    void setRowModel(RowListModel *model);
    RowListModel *rowModel() const;
    RowDelegate *rowDelegate() const { return m_delegate; }

    void setLook(const RowLook &look);

    void setNavigable(bool navigable);
    bool isNavigable() const { return m_navigable; }

    // As tall as all its rows, on the page's own background, so that the page
    // around it scrolls and the list never shows a scroll bar of its own.
    void setFitsRows(bool fits);
    bool fitsRows() const { return m_fitsRows; }

    // Lists longer than this are laid out a batch of rows per turn of the event
    // loop, so no single frame measures them all; shorter ones in one pass.
    static constexpr int batchedLayoutRows = 2000;
    static constexpr int layoutBatchRows = 1000;

    void doItemsLayout() override;

Q_SIGNALS:
    void rowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;
    void wheelEvent(QWheelEvent *event) override;

private:
    RowDelegate *m_delegate;
    bool m_navigable = false;
    bool m_fitsRows = false;
};
