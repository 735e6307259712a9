#pragma once

#include <QWidget>

// The root screen of the tool-execution console portal.
class McpRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit McpRootView(QWidget *parent = nullptr);
};
