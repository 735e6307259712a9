#pragma once

#include "ui/Page.h"

// The static vault page behind the "Vault bind" tile: it loads nothing.
class SalesVaultView final : public Page
{
    Q_OBJECT
public:
    explicit SalesVaultView(QWidget *parent = nullptr);
};
