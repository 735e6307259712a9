#pragma once

#include <QWidget>

// The root screen of the documentation portal.
class DocsRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit DocsRootView(QWidget *parent = nullptr);
};
