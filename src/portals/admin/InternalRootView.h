#pragma once

#include <QWidget>

// The root screen of the administration portal.
class InternalRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit InternalRootView(QWidget *parent = nullptr);
};
