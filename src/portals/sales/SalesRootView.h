#pragma once

#include <QWidget>

// The root screen of the sales portal.
class SalesRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit SalesRootView(QWidget *parent = nullptr);
};
