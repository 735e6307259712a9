#pragma once

#include <QListView>

class RowDelegate;
class RowListModel;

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

    void setNavigable(bool navigable);
    bool isNavigable() const { return m_navigable; }

Q_SIGNALS:
    void rowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    RowDelegate *m_delegate;
    bool m_navigable = false;
};
