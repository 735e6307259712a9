/*
 * Keeps the application's look: the current light or dark scheme, a table with a light and a dark
 * value for each colour role, fonts scaled from one body font, and helpers that build labels,
 * tags, dividers and styled buttons. Each getter reads the table through s_scheme, so a colour is
 * right only for the scheme in force when it was taken. For that reason setScheme rebuilds the
 * palette and the application style sheet. It then walks every widget and maps each colour the
 * widget keeps, in its own palette or its own style sheet, from either scheme's value to the
 * current one through follow. applyApplicationStyle sets the starting scheme, style, palette, body
 * font and sheet.
 */
#include "Style.h"

#include "DesktopScheme.h"
#include "KeyboardFocus.h"
#include "SymbolIcon.h"
#include "TextLabel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>

#include <cmath>

namespace Style {

namespace {

// Read by every colour getter; only setScheme and applyApplicationStyle change it.
Scheme s_scheme = Scheme::Light;

QColor rgba(int r, int g, int b, qreal alpha = 1.0)
{
    QColor color(r, g, b);
    color.setAlphaF(float(alpha));
    return color;
}

// Every colour that changes with the scheme: its light and its dark value. No value is pure
// white or black, and no value stands for two roles, so `follow` can tell a kept colour's role.
struct SchemeColour
{
    QColor light;
    QColor dark;
    // Reads s_scheme on every call, so a colour taken earlier keeps the old scheme's value until
    // setScheme recolours whatever holds it.
    QColor now() const { return s_scheme == Scheme::Dark ? dark : light; }
};

const SchemeColour labelColour {rgba(0x0a, 0x0a, 0x0a), rgba(0xf5, 0xf5, 0xf7)};
const SchemeColour secondaryLabelColour {rgba(0x63, 0x63, 0x66), rgba(0xae, 0xae, 0xb2)};
const SchemeColour cardColour {rgba(60, 60, 67, 0.12), rgba(235, 235, 245, 0.12)};
const SchemeColour cardTertiaryColour {rgba(60, 60, 67, 0.08), rgba(235, 235, 245, 0.08)};
const SchemeColour windowColour {rgba(0xfe, 0xfe, 0xfe), rgba(0x1c, 0x1c, 0x1e)};
const SchemeColour fieldColour {rgba(0xfd, 0xfd, 0xfd), rgba(0x2c, 0x2c, 0x2e)};
const SchemeColour controlEdgeColour {rgba(0x8a, 0x8a, 0x8e), rgba(0x7c, 0x7c, 0x80)};
const SchemeColour separatorColour {rgba(60, 60, 67, 0.29), rgba(84, 84, 88, 0.65)};
const SchemeColour focusRingColour {rgba(0x00, 0x58, 0xb8), rgba(0x5e, 0xa8, 0xff)};
const SchemeColour selectionColour {rgba(0x00, 0x59, 0xb9), rgba(0x0a, 0x5c, 0xc4)};
const SchemeColour navigationBarColour {rgba(0xf6, 0xf6, 0xf7), rgba(0x26, 0x26, 0x28)};
const SchemeColour shellColour {QColor::fromRgbF(0.97f, 0.96f, 0.93f), rgba(0x1f, 0x1e, 0x1c)};
const SchemeColour tileColour {rgba(0xfc, 0xfc, 0xfc), rgba(0x2c, 0x2b, 0x29)};
const SchemeColour tileStrokeColour {QColor::fromRgbF(0.86f, 0.86f, 0.86f), rgba(0x4a, 0x4a, 0x4c)};
const SchemeColour disabledLabelColour {rgba(60, 60, 67, 0.4), rgba(235, 235, 245, 0.35)};
const SchemeColour hoverColour {rgba(0xf2, 0xf2, 0xf4), rgba(0x3a, 0x3a, 0x3c)};
const SchemeColour pressedColour {rgba(0xe4, 0xe4, 0xe8), rgba(0x48, 0x48, 0x4a)};
const SchemeColour disabledFillColour {rgba(60, 60, 67, 0.06), rgba(235, 235, 245, 0.06)};
const SchemeColour blueColour {rgba(0x00, 0x57, 0xb7), rgba(0x5d, 0xa7, 0xff)};
const SchemeColour redColour {rgba(0xc0, 0x00, 0x15), rgba(0xff, 0x7b, 0x73)};
const SchemeColour greenColour {rgba(0x1b, 0x6e, 0x30), rgba(0x30, 0xd1, 0x58)};
const SchemeColour goldColour {rgba(0x7a, 0x5d, 0x0c), rgba(0xe0, 0xb9, 0x4a)};
const SchemeColour salesGoldColour {rgba(0x80, 0x62, 0x14), QColor::fromRgbF(0.82f, 0.68f, 0.32f)};
// Dark: the light gold of the Google button, a step off so a kept button fill stays itself.
const SchemeColour salesTitleColour {rgba(0x86, 0x68, 0x16), rgba(0xec, 0xd2, 0x7e)};
const SchemeColour salesTileColour {QColor::fromRgbF(0.96f, 0.96f, 0.96f), rgba(0x2a, 0x2a, 0x2c)};
const SchemeColour salesTileOutlineColour {rgba(128, 128, 128, 0.2), rgba(128, 128, 128, 0.45)};

// The table follow searches; a role added above but not listed here does not change with the
// scheme.
const SchemeColour *const allColours[] = {&labelColour, &secondaryLabelColour, &cardColour, &cardTertiaryColour,
    &windowColour, &fieldColour, &controlEdgeColour, &separatorColour, &focusRingColour, &selectionColour,
    &navigationBarColour, &shellColour, &tileColour, &tileStrokeColour, &disabledLabelColour, &hoverColour,
    &pressedColour, &disabledFillColour, &blueColour, &redColour, &greenColour, &goldColour, &salesGoldColour,
    &salesTitleColour, &salesTileColour, &salesTileOutlineColour};

} // namespace

Scheme scheme()
{
    return s_scheme;
}
bool isDark()
{
    return s_scheme == Scheme::Dark;
}

Scheme schemeOfPalette(const QPalette &palette)
{
    // A window colour with HSL lightness under 128 counts as dark; windowColour's dark value does
    // and its light value does not.
    return palette.color(QPalette::Window).lightness() < 128 ? Scheme::Dark : Scheme::Light;
}

QColor follow(const QColor &color)
{
    // First an exact match, alpha included, against either value: the light blue, seen while the
    // scheme is dark, comes back as the dark blue.
    for (const SchemeColour *each : allColours) {
        if (color.rgba() == each->light.rgba() || color.rgba() == each->dark.rgba())
            return each->now();
    }
    // A wash or an edge made from an opaque role at some opacity (a red-tinted button's fill)
    // follows that role and keeps its opacity. The translucent roles share their colours, so
    // only opaque ones are matched this way.
    for (const SchemeColour *each : allColours) {
        // Skips roles with a translucent value; several share the rgb 60, 60, 67 or 235, 235, 245
        // and differ only in alpha.
        if (each->light.alpha() != 255 || each->dark.alpha() != 255)
            continue;
        // For example, the light red's rgb at alpha 26 gives the current red at alpha 26.
        if (color.rgb() == each->light.rgb() || color.rgb() == each->dark.rgb()) {
            QColor now = each->now();
            now.setAlpha(color.alpha());
            return now;
        }
    }
    // A colour outside the table, such as plain white, comes back unchanged.
    return color;
}

QColor primaryTint()
{
    // Not in the table, so follow and setScheme leave it as it is.
    return QColor::fromRgbF(0.05f, 0.06f, 0.09f);
}
QColor label()
{
    return labelColour.now();
}
QColor secondaryLabel()
{
    return secondaryLabelColour.now();
}
QColor cardBackground()
{
    return cardColour.now();
}
QColor cardBackgroundTertiary()
{
    return cardTertiaryColour.now();
}
QColor windowBackground()
{
    return windowColour.now();
}
QColor fieldBackground()
{
    return fieldColour.now();
}
QColor controlEdge()
{
    return controlEdgeColour.now();
}
QColor separator()
{
    return separatorColour.now();
}
QColor focusRing()
{
    return focusRingColour.now();
}
QColor selection()
{
    return selectionColour.now();
}
QColor navigationBar()
{
    return navigationBarColour.now();
}
QColor shellBackground()
{
    return shellColour.now();
}
QColor tileBackground()
{
    return tileColour.now();
}
QColor tileStroke()
{
    return tileStrokeColour.now();
}
QColor disabledLabel()
{
    return disabledLabelColour.now();
}
QColor blue()
{
    return blueColour.now();
}
QColor red()
{
    return redColour.now();
}
QColor green()
{
    return greenColour.now();
}
QColor gold()
{
    return goldColour.now();
}
QColor salesGold()
{
    return salesGoldColour.now();
}
QColor salesTitle()
{
    return salesTitleColour.now();
}
QColor salesTile()
{
    return salesTileColour.now();
}
QColor salesTileOutline()
{
    return salesTileOutlineColour.now();
}

namespace {

// The design's sizes against its 14 px body.
int designPixelSize(TextStyle style)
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
    // Reached only by a value outside the listed enumerators; it falls back to the body size.
    return 14;
}

constexpr qreal designBodyPixels = 14.0;

QFont &bodyFontSlot()
{
    // Built once, on first use; setBodyFont overwrites it, and each scaled font derives from
    // whatever it holds at the time of the call.
    static QFont body = [] {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.5); // 14 px at 96 dpi
        return font;
    }();
    return body;
}

// The desktop's UI font. Qt's generic theme answers "Sans Serif" at 9 pt when no desktop
// says anything (a bare X server, the offscreen platform); then the design's 14 px hold.
QFont desktopBodyFont()
{
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Only the family "Sans Serif" at exactly 9 pt counts as the generic answer; a font given in
    // pixels reports a point size of -1 and falls back too.
    const bool genericFallback = system.family() == QLatin1String("Sans Serif") && system.pointSizeF() == 9.0;
    if (genericFallback || system.pointSizeF() <= 0)
        return bodyFontSlot();
    return system;
}

// `font` at the size `style` has against the body.
void scaleTo(QFont &font, TextStyle style)
{
    const QFont &body = bodyFontSlot();
    // For example Title is 24 / 14, about 1.714 of the body, so a 10.5 pt body gives 18 pt and a
    // 14 px body gives 24 px.
    const qreal factor = designPixelSize(style) / designBodyPixels;
    // A body set in pixels has no point size, so its pixel size is scaled instead and kept at 1 or
    // more.
    if (body.pointSizeF() > 0)
        font.setPointSizeF(body.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(body.pixelSize() * factor)));
}

} // namespace

QFont bodyFont()
{
    return bodyFontSlot();
}

void setBodyFont(const QFont &font)
{
    bodyFontSlot() = font;
    // Also made the application font, so widgets not built through font() match the body.
    QApplication::setFont(font);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    // Copies the body's family and settings, then replaces only size and weight.
    QFont font = bodyFontSlot();
    scaleTo(font, style);
    // The headline style is semibold by nature.
    if (style == TextStyle::Headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(TextStyle style, QFont::Weight weight)
{
    // Takes the fixed-pitch system family but sizes it against the body, so it matches
    // proportional text of the same style.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    scaleTo(mono, style);
    mono.setWeight(weight);
    return mono;
}

QString cssColor(const QColor &color)
{
    // For example the light blue prints as rgba(0, 87, 183, 1.000); followStyleSheet parses
    // exactly this shape back.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// Sets all three text roles, so one call colours labels, editors and buttons alike; setPalette
// marks the widget as having its own palette, which recolour later follows.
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
    // An invalid colour, as QColor() gives, keeps the inherited text colour; tag relies on this.
    if (color.isValid())
        setTextColor(label, color);
    return label;
}

namespace {

// Dynamic property names for the requested tint, the disabled behaviour and the sheet last
// generated, which lets restyleProminent rebuild the sheet and tell it apart from text added
// later.
const char *const prominentTint = "qelProminentTint";
const char *const prominentKeepsFill = "qelProminentKeepsFill";
const char *const prominentSheet = "qelProminentSheet";

double relativeLuminance(const QColor &color)
{
    auto linear = [](double channel) {
        // Linearises each sRGB channel before weighting; white gives 1 for every channel, so its
        // luminance is 1.
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// A filled button's own rules: a white label, or a black one on a light fill (the dark
// scheme's green); on a dark window its edge is drawn in the control edge colour.
QString prominentStyleSheet(const QColor &tint, WhenDisabled whenDisabled)
{
    // Above 0.18 the label is black: a white fill (1.0) gets black, while the light blue, at about
    // 0.10, gets white.
    const QString text = relativeLuminance(tint) > 0.18 ? QStringLiteral("black") : QStringLiteral("white");
    QColor disabledFill = tint;
    // Used only by the Lighter case: the tint at 45 % opacity in the dark scheme and 35 % in the
    // light one.
    disabledFill.setAlphaF(isDark() ? 0.45f : 0.35f);
    const QColor edge = isDark() ? controlEdge() : tint;
    QString sheet = QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %5; }"
                                   "QPushButton:pressed { background: %3; }"
                                   "QPushButton:focus { border: 2px solid %4; }")
                        .arg(cssColor(tint), cssColor(edge), cssColor(tint.lighter(140)), cssColor(focusRing()), text);
    // KeepsFill keeps the tint and label colour while disabled; Lighter fades the fill, gives the
    // edge the same colour and dims the label to 60 % white or 50 % black.
    if (whenDisabled == WhenDisabled::KeepsFill)
        sheet += QStringLiteral("QPushButton:disabled { background: %1; color: %2; }").arg(cssColor(tint), text);
    else
        sheet += QStringLiteral("QPushButton:disabled { background: %1; border-color: %1; color: %2; }")
                     .arg(cssColor(disabledFill),
                         text == QLatin1String("white") ? QStringLiteral("rgba(255, 255, 255, 0.6)")
                                                        : QStringLiteral("rgba(0, 0, 0, 0.5)"));
    return sheet;
}

void restyleProminent(QPushButton *button)
{
    // The sheet generated last time, empty after makeProminent; a sheet a view replaced no longer
    // starts with it and loses all it holds.
    const QString old = button->property(prominentSheet).toString();
    QString sheet = button->styleSheet();
    // What a view added after the button was made (a larger padding, say) stays.
    const QString added = sheet.startsWith(old) ? sheet.mid(old.size()) : QString();
    const auto whenDisabled
        = button->property(prominentKeepsFill).toBool() ? WhenDisabled::KeepsFill : WhenDisabled::Lighter;
    // The stored tint is followed to the current scheme and written back, so the next switch maps
    // it again from this value.
    const QColor tint = follow(button->property(prominentTint).value<QColor>());
    button->setProperty(prominentTint, tint);
    const QString fresh = prominentStyleSheet(tint, whenDisabled);
    button->setProperty(prominentSheet, fresh);
    // The fresh sheet stays a prefix, which the next call needs to split off the part a view
    // added.
    button->setStyleSheet(fresh + added);
}

} // namespace

void makeProminent(QPushButton *button, const QColor &tint, WhenDisabled whenDisabled)
{
    // The kind property selects the matching rules in applicationStyleSheet.
    button->setProperty("kind", QStringLiteral("prominent"));
    button->setProperty(prominentTint, tint);
    button->setProperty(prominentKeepsFill, whenDisabled == WhenDisabled::KeepsFill);
    // Clearing both the stored and the live sheet first leaves restyleProminent nothing to keep,
    // so a sheet set on the button earlier is dropped.
    button->setProperty(prominentSheet, QString());
    button->setStyleSheet(QString());
    restyleProminent(button);
    button->setCursor(Qt::PointingHandCursor);
}

void makeBordered(QPushButton *button)
{
    // The sheet has no rule for this kind, so the button keeps the plain QPushButton rules.
    button->setProperty("kind", QStringLiteral("bordered"));
    button->setCursor(Qt::PointingHandCursor);
}

void makePlain(QPushButton *button)
{
    button->setProperty("kind", QStringLiteral("plain"));
    // Flat as well; the sheet's plain rules drop border and background and colour the text blue.
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
}

QLabel *tag(const QString &text, const QColor &tint, TextStyle style, QWidget *parent)
{
    auto *tag = label(text, style, QFont::Normal, QColor(), parent);
    // No wrapping, so the tag stays on one line and, under the Maximum policy, no wider than its
    // text.
    tag->setWordWrap(false);
    QColor fill = tint;
    // For example a red tint becomes a 10 % fill; follow later matches it by its opaque rgb and
    // keeps that alpha.
    fill.setAlphaF(0.1f);
    tag->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 4px 8px; }").arg(cssColor(fill)));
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
    // Kept in the widget's own palette with autofill, so recolour moves it to the current
    // separator colour when the scheme changes.
    palette.setColor(QPalette::Window, separator());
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

// Built from the current scheme on each call; setScheme installs a fresh copy. The first arg call
// fills %1 to %9 and the second fills %10 and %11.
QString applicationStyleSheet()
{
    // A focused control's edge grows to a 2 px ring; its padding shrinks by the same, so nothing moves.
    return QStringLiteral(R"(
QLineEdit, QPlainTextEdit, QTextEdit {
    background: %2;
    color: %3;
    border: 1px solid %4;
    border-radius: 6px;
    padding: 5px 8px;
    selection-background-color: %5;
    selection-color: white;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %1; padding: 4px 7px; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %6; border-color: %7; }
QPushButton {
    border: 1px solid %4;
    border-radius: 6px;
    padding: 6px 14px;
    background: %2;
    color: %3;
    outline: none;
}
QPushButton:hover { background: %8; }
QPushButton:pressed { background: %9; }
QPushButton:focus { border: 2px solid %1; padding: 5px 13px; }
QPushButton:disabled { color: %6; background: %10; border-color: %7; }
QPushButton[kind="prominent"] { color: white; font-weight: 600; padding: 8px 16px; }
QPushButton[kind="prominent"]:focus { padding: 7px 15px; }
QPushButton[kind="prominent"]:disabled { color: rgba(255, 255, 255, 0.6); }
QPushButton[kind="plain"] { border: none; background: transparent; color: %11; padding: 4px 6px; }
QPushButton[kind="plain"]:hover { text-decoration: underline; }
QPushButton[kind="plain"]:focus { border: 2px solid %1; padding: 2px 4px; }
QPushButton[kind="plain"]:disabled { color: %6; }
QScrollArea { border: none; background: transparent; }
QScrollArea:focus { border: 2px solid %1; border-radius: 4px; }
QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }
)")
        .arg(cssColor(focusRing()), cssColor(fieldBackground()), cssColor(label()), cssColor(controlEdge()),
            cssColor(selection()), cssColor(disabledLabel()), cssColor(separator()), cssColor(hoverColour.now()),
            cssColor(pressedColour.now()))
        .arg(cssColor(disabledFillColour.now()), cssColor(blue()));
}

namespace {

// Some roles come from the table and follow the scheme; the others are fixed per-scheme values
// that follow does not know.
QPalette schemePalette()
{
    QPalette palette;
    const bool dark = isDark();
    const QColor window = windowBackground();
    const QColor text = label();
    const QColor button = dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xf2, 0xf2, 0xf4);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, fieldBackground());
    palette.setColor(QPalette::AlternateBase, dark ? QColor(0x24, 0x24, 0x26) : QColor(0xf5, 0xf5, 0xf7));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, secondaryLabel());
    palette.setColor(QPalette::Highlight, selection());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, blue());
    palette.setColor(QPalette::LinkVisited, blue());
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::ToolTipText, text);
    // Fusion draws scroll bars and frames from these.
    palette.setColor(QPalette::Light, dark ? QColor(0x5a, 0x5a, 0x5e) : Qt::white);
    palette.setColor(QPalette::Midlight, dark ? QColor(0x48, 0x48, 0x4a) : QColor(0xe6, 0xe6, 0xe8));
    palette.setColor(QPalette::Mid, dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(0xb8, 0xb8, 0xbc));
    palette.setColor(QPalette::Dark, dark ? QColor(0x16, 0x16, 0x18) : QColor(0x9a, 0x9a, 0x9e));
    palette.setColor(QPalette::Shadow, dark ? QColor(0x00, 0x00, 0x00) : QColor(0x70, 0x70, 0x74));
    // The setColor calls above wrote every colour group; only these three roles get a different
    // colour for the Disabled group.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledLabel());
    return palette;
}

const QRegularExpression &cssColorPattern()
{
    // Matches only the shape cssColor writes, single spaces included; named colours such as white
    // or black in a sheet are left as they are.
    static const QRegularExpression pattern(QStringLiteral(R"(rgba\((\d+), (\d+), (\d+), ([0-9.]+)\))"));
    return pattern;
}

// A style sheet with every scheme colour in it as it is now.
QString followStyleSheet(const QString &sheet)
{
    QString result;
    qsizetype last = 0;
    auto matches = cssColorPattern().globalMatch(sheet);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QColor color(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        color.setAlphaF(match.captured(4).toFloat());
        // Copies the text between matches as it is and swaps each colour for its followed value;
        // the rest of the sheet after the last match is added after the loop.
        result += QStringView(sheet).mid(last, match.capturedStart() - last);
        result += cssColor(follow(color));
        last = match.capturedEnd();
    }
    result += QStringView(sheet).mid(last);
    return result;
}

// Colours a widget keeps (its own palette, its own style sheet) as the scheme has them now.
void recolour(QWidget *widget)
{
    // Only a widget given its own palette is touched; the others inherit the new application
    // palette.
    if (widget->testAttribute(Qt::WA_SetPalette)) {
        QPalette palette = widget->palette();
        bool changed = false;
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                 QPalette::ButtonText, QPalette::PlaceholderText}) {
            // A role the widget never set is inherited, so it is skipped.
            if (!palette.isBrushSet(QPalette::Active, role))
                continue;
            const QColor now = follow(palette.color(QPalette::Active, role));
            if (now != palette.color(QPalette::Active, role)) {
                // Written without a colour group, so the followed value replaces this role in
                // every group.
                palette.setColor(role, now);
                changed = true;
            }
        }
        if (changed)
            widget->setPalette(palette);
    }
    // A prominent button is rebuilt from its stored tint instead of by replacing colours in its
    // text, since its label colour, edge and disabled fill also depend on the scheme.
    if (auto *button = qobject_cast<QPushButton *>(widget); button && button->property(prominentTint).isValid())
        restyleProminent(button);
    else if (!widget->styleSheet().isEmpty()) {
        const QString now = followStyleSheet(widget->styleSheet());
        if (now != widget->styleSheet())
            widget->setStyleSheet(now);
    }
    SymbolIcon::follow(widget);
}

} // namespace

void setScheme(Scheme scheme)
{
    if (scheme == s_scheme) {
        // A platform integration may have put its own palette in place: ours comes back.
        if (qApp && QGuiApplication::palette().color(QPalette::Window) != windowBackground())
            QApplication::setPalette(schemePalette());
        return;
    }
    // Set before anything is rebuilt, since schemePalette, applicationStyleSheet and each role's
    // now() read it.
    s_scheme = scheme;
    // Without an application object only the stored scheme changes.
    if (!qApp)
        return;
    QApplication::setPalette(schemePalette());
    qApp->setStyleSheet(applicationStyleSheet());
    // All widgets, not only windows, since any of them may keep its own palette or sheet.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets)
        recolour(widget);
    for (QWidget *window : QApplication::topLevelWidgets())
        window->update();
}

namespace {

// Fusion, with the line edit's clear button drawn from our own symbol: Fusion's own is a PNG
// read without naming its format, which has every image-format plugin loaded to look at it
// on the first screen with a search field.
class ApplicationStyle final : public QProxyStyle
{
public:
    // Creates Fusion by name and wraps it; the proxy takes ownership of the base style.
    ApplicationStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    { }

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        // Drawn at 16 px in the secondary label colour of the scheme current at the time of the
        // call.
        if (which == SP_LineEditClearButton)
            return SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), secondaryLabel(), 16);
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

void applyApplicationStyle()
{
    // The platform theme's palette is read before Fusion brings its own.
    s_scheme = DesktopScheme::schemeAtStart();
    // QApplication takes ownership of the style.
    QApplication::setStyle(new ApplicationStyle);
    QApplication::setPalette(schemePalette());
    // From here on, font() and label() scale from the desktop font, or from the design body when
    // the desktop gives none.
    setBodyFont(desktopBodyFont());
    // Built after s_scheme is set, so the sheet carries the starting scheme's colours.
    qApp->setStyleSheet(applicationStyleSheet());
    KeyboardFocus::install();
    DesktopScheme::followAfterFirstFrame();
}

} // namespace Style
