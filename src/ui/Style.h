#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>

// The shared look: colours, text styles and button kinds, in one place.
namespace Style {

enum class TextStyle { LargeTitle, Title, Title2, Title3, Headline, Subheadline, Body, Callout, Footnote, Caption, Caption2 };

QColor primaryTint();             // sRGB 0.05, 0.06, 0.09
QColor secondaryLabel();          // the secondary text colour
QColor cardBackground();          // secondary at 0.12
QColor cardBackgroundTertiary();  // secondary at 0.08
QColor shellBackground();         // sRGB 0.97, 0.96, 0.93
QColor tileStroke();              // white level 0.86
QColor blue();
QColor red();
QColor green();
QColor gold();

// Default inset of pages and cards ("the toolkit's default padding").
constexpr int defaultPadding = 16;
inline QMargins defaultMargins() { return {defaultPadding, defaultPadding, defaultPadding, defaultPadding}; }

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// A word-wrapped, selectable-when-asked label in a text style and colour.
QLabel *label(const QString &text, TextStyle style, QFont::Weight weight = QFont::Normal,
              const QColor &color = QColor(), QWidget *parent = nullptr);
void setTextColor(QWidget *widget, const QColor &color);

// Button kinds, drawn by the application style sheet.
void makeProminent(QPushButton *button, const QColor &tint = primaryTint()); // bordered-prominent
void makeBordered(QPushButton *button);
void makePlain(QPushButton *button); // link-like text button

// A small caption-sized tag: text on `tint` at opacity 0.1, rounded, inset 8 by 4.
QLabel *tag(const QString &text, const QColor &tint = blue(), TextStyle style = TextStyle::Caption,
            QWidget *parent = nullptr);
// A thin horizontal rule between blocks of a page.
QWidget *divider(QWidget *parent = nullptr);
// The header above a section of a list, in the footnote style and the secondary colour.
QLabel *sectionHeader(const QString &text, QWidget *parent = nullptr);

// The application-wide style sheet: fields, buttons, cards.
QString applicationStyleSheet();
void applyApplicationStyle();

QString cssColor(const QColor &color);

} // namespace Style
