#include "KeyboardFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

namespace KeyboardFocus {

namespace {

class ButtonFocusPolicy final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish comes once a widget is built, so a policy set in its constructor is seen here.
        if (event->type() == QEvent::Polish) {
            auto *button = qobject_cast<QAbstractButton *>(watched);
            if (button && button->focusPolicy() == Qt::StrongFocus)
                button->setFocusPolicy(Qt::TabFocus);
        }
        return false;
    }
};

} // namespace

void install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new ButtonFocusPolicy(qApp));
}

} // namespace KeyboardFocus
