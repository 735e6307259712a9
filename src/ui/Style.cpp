#include "Style.h"

#include "TextLabel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>

namespace Style {

QColor primaryTint() { return QColor::fromRgbF(0.05f, 0.06f, 0.09f); }
// The desktop's secondary label colour: a neutral grey-blue, half-strength on white.
QColor secondaryLabel() { return QColor(0x6e, 0x6e, 0x73); }
QColor cardBackground()
{
    QColor color(0x3c, 0x3c, 0x43);
    color.setAlphaF(0.12f);
    return color;
}
QColor cardBackgroundTertiary()
{
    QColor color(0x3c, 0x3c, 0x43);
    color.setAlphaF(0.08f);
    return color;
}
QColor shellBackground() { return QColor::fromRgbF(0.97f, 0.96f, 0.93f); }
QColor tileStroke() { return QColor::fromRgbF(0.86f, 0.86f, 0.86f); }
QColor blue() { return QColor(0x00, 0x7a, 0xff); }
QColor red() { return QColor(0xff, 0x3b, 0x30); }
QColor green() { return QColor(0x28, 0xa7, 0x45); }
QColor gold() { return QColor(0xc9, 0xa2, 0x27); }

namespace {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::LargeTitle: return 28;
    case TextStyle::Title: return 24;
    case TextStyle::Title2: return 20;
    case TextStyle::Title3: return 17;
    case TextStyle::Headline: return 14;
    case TextStyle::Subheadline: return 13;
    case TextStyle::Body: return 14;
    case TextStyle::Callout: return 13;
    case TextStyle::Footnote: return 12;
    case TextStyle::Caption: return 11;
    case TextStyle::Caption2: return 10;
    }
    return 14;
}

} // namespace

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize(style));
    // The headline style is semibold by nature.
    if (style == TextStyle::Headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(TextStyle style, QFont::Weight weight)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(pixelSize(style));
    mono.setWeight(weight);
    return mono;
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel *label(const QString &text, TextStyle style, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new TextLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font(style, weight));
    if (color.isValid())
        setTextColor(label, color);
    return label;
}

void makeProminent(QPushButton *button, const QColor &tint)
{
    button->setProperty("kind", QStringLiteral("prominent"));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-color: %1; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(cssColor(tint), cssColor(tint.lighter(140))));
    button->setCursor(Qt::PointingHandCursor);
}

void makeBordered(QPushButton *button)
{
    button->setProperty("kind", QStringLiteral("bordered"));
    button->setCursor(Qt::PointingHandCursor);
}

void makePlain(QPushButton *button)
{
    button->setProperty("kind", QStringLiteral("plain"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
}

QLabel *tag(const QString &text, const QColor &tint, TextStyle style, QWidget *parent)
{
    auto *tag = label(text, style, QFont::Normal, QColor(), parent);
    tag->setWordWrap(false);
    QColor fill = tint;
    fill.setAlphaF(0.1f);
    tag->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 4px 8px; }")
                           .arg(cssColor(fill)));
    tag->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return tag;
}

QWidget *divider(QWidget *parent)
{
    auto *rule = new QFrame(parent);
    rule->setFrameShape(QFrame::NoFrame);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, QColor(0x3c, 0x3c, 0x43, 0x4a));
    rule->setPalette(palette);
    rule->setAccessibleName(QStringLiteral("Divider"));
    return rule;
}

QLabel *sectionHeader(const QString &text, QWidget *parent)
{
    auto *header = label(text, TextStyle::Footnote, QFont::DemiBold, secondaryLabel(), parent);
    header->setAccessibleName(text);
    return header;
}

QString applicationStyleSheet()
{
    return QStringLiteral(R"(
QLineEdit, QPlainTextEdit, QTextEdit {
    background: white;
    border: 1px solid rgba(60, 60, 67, 0.29);
    border-radius: 6px;
    padding: 5px 8px;
    selection-background-color: %1;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %1; }
QPushButton {
    border: 1px solid rgba(60, 60, 67, 0.25);
    border-radius: 6px;
    padding: 6px 14px;
    background: white;
    color: black;
}
QPushButton:hover { background: #f2f2f4; }
QPushButton:pressed { background: #e4e4e8; }
QPushButton:disabled { color: rgba(60, 60, 67, 0.35); }
QPushButton[kind="prominent"] { color: white; font-weight: 600; padding: 8px 16px; }
QPushButton[kind="prominent"]:disabled { color: rgba(255, 255, 255, 0.55); }
QPushButton[kind="plain"] { border: none; background: transparent; color: %1; padding: 4px 6px; }
QPushButton[kind="plain"]:hover { text-decoration: underline; }
QScrollArea { border: none; background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
)")
        .arg(cssColor(blue()));
}

void applyApplicationStyle()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::PlaceholderText, secondaryLabel());
    palette.setColor(QPalette::Highlight, blue());
    QApplication::setPalette(palette);
    QFont base(QStringLiteral("DejaVu Sans"));
    base.setPixelSize(14);
    QApplication::setFont(base);
    qApp->setStyleSheet(applicationStyleSheet());
}

} // namespace Style
