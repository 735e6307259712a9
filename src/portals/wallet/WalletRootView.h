#pragma once

#include <QWidget>

// The root screen of the wallet portal.
class WalletRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit WalletRootView(QWidget *parent = nullptr);
};
