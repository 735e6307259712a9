#pragma once

#include <QWidget>

// The root screen of the academy portal.
class AcademyRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit AcademyRootView(QWidget *parent = nullptr);
};
