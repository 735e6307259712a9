#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QString>

// The shared look: colours, text styles and button kinds, in one place.
namespace Style {

enum class TextStyle {
    LargeTitle,
    Title,
    Title2,
    Title3,
    Headline,
    Subheadline,
    Body,
    Callout,
    Footnote,
    Caption,
    Caption2
};

// The desktop's light or dark scheme. Every colour below has a value in each, kept in
// one table; the accessors answer for the scheme in force.
enum class Scheme { Light, Dark };
Scheme scheme();
bool isDark();
// Switches the scheme and redraws every open window in place.
void setScheme(Scheme scheme);
// The scheme a platform theme's palette implies: dark when its window colour is dark.
Scheme schemeOfPalette(const QPalette &palette);
// A colour that some role has in either scheme, as that role is now; any other colour
// (a brand's, the white label on a filled button) as it is. Kept colours follow a change
// of scheme through this.
QColor follow(const QColor &color);

QColor primaryTint(); // sRGB 0.05, 0.06, 0.09, in both schemes
QColor label(); // body text
QColor secondaryLabel(); // the secondary text colour
QColor cardBackground(); // secondary at 0.12
QColor cardBackgroundTertiary(); // secondary at 0.08
QColor windowBackground();
QColor fieldBackground(); // text fields and bordered buttons
QColor controlEdge(); // the edge of fields and bordered buttons
QColor separator(); // rules between rows and blocks
QColor focusRing(); // keyboard focus, on every control
QColor selection(); // behind a selected row; its text is white
QColor navigationBar();
QColor shellBackground(); // sRGB 0.97, 0.96, 0.93 when light
QColor tileBackground(); // the native shell's product tiles
QColor tileStroke(); // white level 0.86 when light
QColor disabledLabel();
QColor blue(); // links and plain buttons
QColor red(); // errors
QColor green();
QColor gold();
// The sales portal's own colours.
QColor salesGold(); // icons and amounts
QColor salesTitle(); // the sign-in title
QColor salesTile();
QColor salesTileOutline();

// Default inset of pages and cards ("the toolkit's default padding").
constexpr int defaultPadding = 16;
inline QMargins defaultMargins()
{
    return {defaultPadding, defaultPadding, defaultPadding, defaultPadding};
}

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// A word-wrapped, selectable-when-asked label in a text style and colour.
QLabel *label(const QString &text, TextStyle style, QFont::Weight weight = QFont::Normal,
    const QColor &color = QColor(), QWidget *parent = nullptr);
void setTextColor(QWidget *widget, const QColor &color);

// Button kinds, drawn by the application style sheet.
// Bordered-prominent. A disabled one is drawn lighter, unless `keepsFillWhenDisabled`.
enum class WhenDisabled { Lighter, KeepsFill };
void makeProminent(
    QPushButton *button, const QColor &tint = primaryTint(), WhenDisabled whenDisabled = WhenDisabled::Lighter);
void makeBordered(QPushButton *button);
void makePlain(QPushButton *button); // link-like text button

// A small caption-sized tag: text on `tint` at opacity 0.1, rounded, inset 8 by 4.
QLabel *tag(
    const QString &text, const QColor &tint = blue(), TextStyle style = TextStyle::Caption, QWidget *parent = nullptr);
// A thin horizontal rule between blocks of a page.
QWidget *divider(QWidget *parent = nullptr);
// The header above a section of a list, in the footnote style and the secondary colour.
QLabel *sectionHeader(const QString &text, QWidget *parent = nullptr);

// The application-wide style sheet: fields, buttons, cards, focus rings.
QString applicationStyleSheet();
// Fusion in the desktop's scheme and UI font. The scheme is first taken from what the
// desktop portal said last time, else from the platform theme's palette; once the first
// screen is up the portal is asked and followed (DesktopScheme).
void applyApplicationStyle();

// The body font: the desktop's UI font at its size, or the design's 14 px when the
// platform theme has no desktop to ask. The other text styles keep their proportion to it.
QFont bodyFont();
void setBodyFont(const QFont &font);

QString cssColor(const QColor &color);

} // namespace Style
