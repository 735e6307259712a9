// The toolkit's floor for start-up: an empty Qt Widgets window of the
// application's size that reports its first paint the way the application does.
// With QEL_FLOOR_WITH_TEXT=1 it draws a heading, a field and a button in the
// application's font instead, and reports the first paint of the field or button.
#include "ui/FirstScreenProbe.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool withText = qEnvironmentVariableIntValue("QEL_FLOOR_WITH_TEXT") == 1;
    if (withText) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        QApplication::setFont(font);
        FirstScreenProbe::installIfRequested();
    } else {
        FirstScreenProbe::installIfRequested([](const QWidget *) { return true; });
    }
    QWidget window;
    if (withText) {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Sign in")));
        auto *field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Email"));
        layout->addWidget(field);
        layout->addWidget(new QPushButton(QStringLiteral("Continue")));
        layout->addStretch();
    }
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(520, 740);
    window.show();
    return QApplication::exec();
}
