/*
 * Tests the application style: the colour scheme following the desktop portal and the platform
 * palette, text and control contrast in both schemes, font proportions, icon and card frame
 * drawing, scroll bars, focus rings and disabled plain buttons. m_portal is created and started in
 * initTestCase and shared by the later tests, which change its answer with setColorScheme. QTest
 * runs the slots in declaration order, and paletteDecidesWithoutPortal relies on
 * followsThePortal_redrawsInPlace having left the portal at no preference. Pixel checks grab
 * widgets into images and measure them with the luminance and contrast helpers below, taking a
 * background pixel from the window's corner or from the ground widget.
 */
#include "support/StandInPortal.h"
#include "ui/Card.h"
#include "ui/DesktopScheme.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QDBusVariant>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(Style::Scheme)

namespace {

// Relative luminance from 0 for black to 1 for white: each sRGB channel is linearised and then
// weighted, with green weighing most.
double luminance(const QColor &color)
{
    auto linear = [](double channel) {
        // Dark channels lie on the straight segment of the curve, for example 0.02 becomes 0.02 /
        // 12.92, about 0.0015; brighter ones follow the power curve.
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Ranges from 1 for equal luminance to 21 for black against white (1.05 / 0.05); the order of
    // the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel inside `area` of `image` has against `background`: the
// core of a glyph's stem, or a control's edge, as drawn.
double strongestContrast(const QImage &image, const QRect &area, const QColor &background)
{
    // Starts at 1, the ratio of a colour with itself, so a plain background area or an empty area
    // gives 1.
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    }
    return best;
}

// Pixels of the outer two-pixel frame of two same-sized images that differ: where a ring is drawn.
int frameDifferences(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The frame is the two outermost rows and columns: in a 100x30 image, x 0-1 and 98-99,
            // y 0-1 and 28-29. b must be at least as large as a.
            const bool frame = x < 2 || y < 2 || x >= a.width() - 2 || y >= a.height() - 2;
            if (frame && a.pixel(x, y) != b.pixel(x, y))
                ++count;
        }
    }
    return count;
}

// Pixels inside `area` of `image` close to `color`.
int pixelsLike(const QImage &image, const QRect &area, const QColor &color)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Close means a summed channel distance below 60, and alpha is ignored: (40,110,230)
            // against (30,100,220) sums to 30 and counts.
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green())
                    + std::abs(pixel.blue() - color.blue())
                < 60)
                ++count;
        }
    }
    return count;
}

// `color` drawn over `ground`.
QColor blend(const QColor &color, const QColor &ground)
{
    // Composites over an opaque ground: black at half alpha over white gives grey (0.5, 0.5, 0.5).
    // The ground's alpha is ignored.
    const double a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + ground.redF() * (1 - a), color.greenF() * a + ground.greenF() * (1 - a),
        color.blueF() * a + ground.blueF() * (1 - a));
}

// A window holding `sample` with room around it, laid out and drawn as on screen.
struct Sample
{
    std::unique_ptr<QWidget> window;
    QWidget *measured = nullptr; // whose inside is measured
    QWidget *ground = nullptr; // on whose background it stands
    // The lowest contrast ratio the check accepts.
    double minimum = 4.5;
};

QLabel *text(const QString &words, Style::TextStyle style, const QColor &color)
{
    QLabel *label = Style::label(words, style, QFont::Normal, color);
    label->setWordWrap(false);
    return label;
}

Sample onWindow(QWidget *widget, double minimum)
{
    Sample sample;
    sample.window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(sample.window.get());
    // 12-pixel margins leave window background around the widget, where the corner pixel is
    // sampled.
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(widget);
    sample.measured = widget;
    sample.ground = sample.window.get();
    sample.minimum = minimum;
    return sample;
}

Sample onCard(QWidget *widget, const QColor &fill, double minimum)
{
    Sample sample;
    sample.window = std::make_unique<QWidget>();
    auto *outer = new QVBoxLayout(sample.window.get());
    auto *card = new Card(fill, 10, 0);
    card->addWidget(widget);
    outer->addWidget(card);
    sample.measured = widget;
    // Contrast is measured against the card's fill, not the window.
    sample.ground = card;
    sample.minimum = minimum;
    return sample;
}

using Maker = std::function<Sample()>;

// kind is one of the Style::make… functions applied to the new button, such as Style::makePlain.
QPushButton *button(const QString &words, void (*kind)(QPushButton *))
{
    auto *pushButton = new QPushButton(words);
    kind(pushButton);
    return pushButton;
}

} // namespace

class TestStyle final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void portalValues_data();
    void portalValues();
    void followsThePortal_redrawsInPlace();
    void contrast_data();
    void contrast();
    void paletteDecidesWithoutPortal();
    void textStylesKeepProportionToTheDesktopFont();
    void iconsDrawSharpAtAnyScale();
    void cardFrames_keptPerSizeColourAndScale();
    void scrollBarsKeepTheirLook();
    void focusRing_onlyWhereTheKeyboardPutFocus_data();
    void focusRing_onlyWhereTheKeyboardPutFocus();
    void disabledPlainButton_drawsInTheDisabledTextColour_data();
    void disabledPlainButton_drawsInTheDisabledTextColour();

private:
    std::unique_ptr<StandInPortal> m_portal;
};

void TestStyle::initTestCase()
{
    // A fixed organisation name gives QSettings a store of its own, and removing the appearance
    // group drops any scheme remembered from an earlier run.
    QCoreApplication::setOrganizationName(QStringLiteral("QEL Halden Tests"));
    QSettings().remove(QStringLiteral("appearance"));
    // A desktop that prefers dark: the portal answers 1.
    m_portal = std::make_unique<StandInPortal>(1);
    // Every later test talks to this portal, so it must start here.
    QVERIFY(m_portal->start());
    Style::applyApplicationStyle();
    // The first screen is drawn in the platform theme's scheme, before the portal is asked.
    QCOMPARE(Style::scheme(), Style::Scheme::Light);
    // Zero reads shows that applying the style did not ask the portal.
    QCOMPARE(m_portal->reads(), 0);
}

void TestStyle::portalValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected"); // -1 no preference, else the scheme

    const QVariant dark = QVariant::fromValue(uint(1));
    QTest::newRow("dark") << dark << int(Style::Scheme::Dark);
    QTest::newRow("light") << QVariant::fromValue(uint(2)) << int(Style::Scheme::Light);
    QTest::newRow("no preference") << QVariant::fromValue(uint(0)) << -1;
    // Any number other than 0, 1 and 2 counts as no preference.
    QTest::newRow("unknown number") << QVariant::fromValue(uint(7)) << -1;
    // The value comes wrapped in two QDBusVariant layers and must be unwrapped down to the number.
    QTest::newRow("nested as Read answers")
        << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(dark)))) << int(Style::Scheme::Dark);
    // Only an unsigned number counts, so the text "1" gives no preference.
    QTest::newRow("text") << QVariant(QStringLiteral("1")) << -1;
    QTest::newRow("nothing") << QVariant() << -1;
}

void TestStyle::portalValues()
{
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    const std::optional<Style::Scheme> scheme = DesktopScheme::schemeOfPortalValue(value);
    // An empty optional maps to -1, matching the expected column.
    QCOMPARE(scheme ? int(*scheme) : -1, expected);
}

void TestStyle::followsThePortal_redrawsInPlace()
{
    // A screen made in the light scheme, with kept colours of each kind.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QLabel *secondary = text(QStringLiteral("Secondary"), Style::TextStyle::Body, Style::secondaryLabel());
    layout->addWidget(secondary);
    auto *card = new Card;
    layout->addWidget(card);
    auto *prominent = new QPushButton(QStringLiteral("Continue"));
    // The green fill is chosen here and checked again after the switch.
    Style::makeProminent(prominent, Style::green());
    layout->addWidget(prominent);
    window.resize(240, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Pixel (2,2) is taken as the window's own background.
    const QColor lightGround = window.grab().toImage().pixelColor(2, 2);
    QVERIFY(lightGround.lightness() > 200);

    // Asks the portal now; the scheme changes later through the event loop, hence QTRY_COMPARE.
    DesktopScheme::followNow();
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Dark);
    QCOMPARE(m_portal->reads(), 1);
    // The answer is remembered in settings as "dark".
    QCOMPARE(QSettings().value(QStringLiteral("appearance/portalColorScheme")).toString(), QStringLiteral("dark"));

    // The same widgets, now dark: window, kept text colour, card and button.
    QImage shot = window.grab().toImage();
    QVERIFY2(shot.pixelColor(2, 2).lightness() < 60, qPrintable(shot.pixelColor(2, 2).name()));
    // Still equal to Style::secondaryLabel(), which now gives a light colour, so the kept colour
    // follows the scheme instead of staying light-scheme grey.
    QCOMPARE(secondary->palette().color(QPalette::WindowText), Style::secondaryLabel());
    QVERIFY(secondary->palette().color(QPalette::WindowText).lightness() > 128);
    const QPoint inCard = card->geometry().center();
    QVERIFY(shot.pixelColor(inCard) != shot.pixelColor(2, 2));
    // The card differs from the window yet stays within 1.6:1 of it.
    QVERIFY(contrastRatio(shot.pixelColor(inCard), shot.pixelColor(2, 2)) < 1.6);
    // The prominent button's style sheet still names the green chosen when it was made.
    QVERIFY(prominent->styleSheet().contains(Style::cssColor(Style::green())));

    // The desktop switches to light while the window is open.
    m_portal->setColorScheme(2);
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Light);
    shot = window.grab().toImage();
    // Back in light, the window's background matches the first grab exactly.
    QCOMPARE(shot.pixelColor(2, 2), lightGround);
    QCOMPARE(secondary->palette().color(QPalette::WindowText), Style::secondaryLabel());
    QVERIFY(secondary->palette().color(QPalette::WindowText).lightness() < 128);

    // No preference: the platform theme's palette (light here) decides, and nothing is remembered.
    m_portal->setColorScheme(1);
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Dark);
    m_portal->setColorScheme(0);
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Light);
    // At no preference the remembered value is removed, not overwritten.
    QVERIFY(!QSettings().contains(QStringLiteral("appearance/portalColorScheme")));
}

void TestStyle::contrast_data()
{
    QTest::addColumn<Style::Scheme>("scheme");
    QTest::addColumn<Maker>("make");

    using TS = Style::TextStyle;
    // Each entry pairs a name with a factory, so widgets are built only after contrast has set the
    // scheme and pick up its colours.
    const QList<QPair<QString, Maker>> samples = {
        {QStringLiteral("body text on the window"), [] { return onWindow(text("Body", TS::Body, QColor()), 4.5); }},
        {QStringLiteral("secondary text on the window"),
            [] { return onWindow(text("Secondary", TS::Subheadline, Style::secondaryLabel()), 4.5); }},
        {QStringLiteral("secondary text on a card"),
            [] {
                return onCard(text("Secondary", TS::Caption, Style::secondaryLabel()), Style::cardBackground(), 4.5);
            }},
        {QStringLiteral("secondary text on a tertiary card"),
            [] {
                return onCard(
                    text("Secondary", TS::Caption, Style::secondaryLabel()), Style::cardBackgroundTertiary(), 4.5);
            }},
        {QStringLiteral("body text on a card"),
            [] { return onCard(text("Body", TS::Body, QColor()), Style::cardBackground(), 4.5); }},
        {QStringLiteral("link on a card"),
            [] { return onCard(text("Role: Editor", TS::Caption, Style::blue()), Style::cardBackground(), 4.5); }},
        {QStringLiteral("error on the window"),
            [] { return onWindow(text("Wrong code", TS::Caption, Style::red()), 4.5); }},
        {QStringLiteral("error on a card"),
            [] { return onCard(text("Rejected", TS::Caption, Style::red()), Style::cardBackground(), 4.5); }},
        {QStringLiteral("green on a card"),
            [] { return onCard(text("Approved", TS::Caption, Style::green()), Style::cardBackground(), 4.5); }},
        {QStringLiteral("gold on a card"),
            [] { return onCard(text("Gold", TS::Caption, Style::gold()), Style::cardBackground(), 4.5); }},
        {QStringLiteral("sales amount on a sales tile"),
            [] { return onCard(text("$12,000", TS::Caption, Style::salesGold()), Style::salesTile(), 4.5); }},
        {QStringLiteral("sales title, large"),
            [] { return onWindow(text("Ruri Riravi", TS::Title, Style::salesTitle()), 3.0); }},
        {QStringLiteral("shell text on a product tile"),
            [] { return onCard(text("Vault", TS::Body, QColor()), Style::tileBackground(), 4.5); }},
        {QStringLiteral("placeholder in a field"),
            [] {
                auto *field = new QLineEdit;
                field->setPlaceholderText(QStringLiteral("Email address"));
                field->setMinimumWidth(200);
                return onWindow(field, 4.5);
            }},
        {QStringLiteral("plain button"), [] { return onWindow(button("Use Demo Reader", Style::makePlain), 4.5); }},
        {QStringLiteral("bordered button"), [] { return onWindow(button("Reject", Style::makeBordered), 4.5); }},
        {QStringLiteral("filled button label"),
            [] {
                auto *filled = new QPushButton(QStringLiteral("Continue"));
                Style::makeProminent(filled);
                Sample sample = onWindow(filled, 4.5);
                sample.ground = nullptr; // measured against its own fill
                return sample;
            }},
        {QStringLiteral("green filled button label"),
            [] {
                auto *filled = new QPushButton(QStringLiteral("Approve"));
                Style::makeProminent(filled, Style::green());
                Sample sample = onWindow(filled, 4.5);
                sample.ground = nullptr;
                return sample;
            }},
    };
    // Every sample runs in both schemes, and rows are named like "dark: error on a card".
    for (Style::Scheme scheme : {Style::Scheme::Light, Style::Scheme::Dark}) {
        const char *name = scheme == Style::Scheme::Dark ? "dark" : "light";
        for (const auto &[what, make] : samples)
            QTest::addRow("%s: %s", name, qPrintable(what)) << scheme << make;
    }
}

void TestStyle::contrast()
{
    QFETCH(Style::Scheme, scheme);
    QFETCH(Maker, make);
    Style::setScheme(scheme);
    Sample sample = make();
    // At least 260x60, so small samples still have background around them.
    sample.window->resize(sample.window->sizeHint().expandedTo(QSize(260, 60)));
    sample.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(sample.window.get()));
    const QImage shot = sample.window->grab().toImage();
    // The measured widget's rectangle in window coordinates, the same coordinates as the grabbed
    // image.
    const QRect area(sample.measured->mapTo(sample.window.get(), QPoint(0, 0)), sample.measured->size());
    // What the text stands on: the ground's own background, or a filled control's fill.
    const QPoint groundPoint = sample.ground
        ? sample.ground->mapTo(sample.window.get(), QPoint(sample.ground->width() / 2, 3))
        : area.center() + QPoint(0, area.height() / 2 - 4);
    // With a ground widget the colour comes from 3 pixels below its top, at mid-width. For a
    // filled button it comes from just under the label, near the bottom: with an area 30 high the
    // point is 11 below the centre.
    const QColor ground = shot.pixelColor(groundPoint);
    // For a filled button the edges are trimmed by 3 pixels, so pixels outside its fill are not
    // measured against it.
    const QRect inside = sample.ground ? area : area.adjusted(3, 3, -3, -3);
    // Only the strongest pixel counts: antialiased glyph edges are paler, so the core of the stems
    // must reach the minimum.
    const double ratio = strongestContrast(shot, inside, ground);
    QVERIFY2(ratio >= sample.minimum,
        qPrintable(QStringLiteral("%1:1 against %2").arg(ratio, 0, 'f', 2).arg(ground.name())));
}

void TestStyle::paletteDecidesWithoutPortal()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    // The Window colour decides: a dark grey gives Dark, and a near-white gives Light.
    QCOMPARE(Style::schemeOfPalette(dark), Style::Scheme::Dark);
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    QCOMPARE(Style::schemeOfPalette(light), Style::Scheme::Light);

    // Live, while the portal has no preference (as the portal test left it).
    Style::setScheme(Style::Scheme::Light);
    QWidget window;
    window.resize(120, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A platform integration puts the desktop's dark palette in place: the scheme follows and
    // our own palette comes back in the dark scheme.
    QApplication::setPalette(dark);
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Dark);
    QTRY_COMPARE(QGuiApplication::palette().color(QPalette::Window), Style::windowBackground());
    QVERIFY(window.grab().toImage().pixelColor(2, 2).lightness() < 60);
    // The desktop's theme changes: its palette (light on this platform) is read again.
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(window.windowHandle(), &themeChange);
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Light);
    QVERIFY(window.grab().toImage().pixelColor(2, 2).lightness() > 200);

    // A portal preference outranks the platform's palette.
    m_portal->setColorScheme(1);
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Dark);
    QApplication::setPalette(light);
    QTRY_COMPARE(QGuiApplication::palette().color(QPalette::Window), Style::windowBackground());
    // A light palette set while the portal says dark leaves the scheme dark, once the style's own
    // palette is back.
    QCOMPARE(Style::scheme(), Style::Scheme::Dark);
    m_portal->setColorScheme(0);
    // With the portal back at no preference, the platform's palette decides again and gives light.
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Light);
}

void TestStyle::textStylesKeepProportionToTheDesktopFont()
{
    // Kept so the body font can be restored before the later checks.
    const QFont original = Style::bodyFont();
    const QString words = QStringLiteral("Execute Instruction");
    const int bodyAdvance = QFontMetrics(Style::font(Style::TextStyle::Body)).horizontalAdvance(words);
    const int titleAdvance = QFontMetrics(Style::font(Style::TextStyle::LargeTitle)).horizontalAdvance(words);
    // 28 against 14: the large title is about twice the body.
    QVERIFY2(std::abs(titleAdvance - 2 * bodyAdvance) <= bodyAdvance / 8,
        qPrintable(QStringLiteral("%1 vs %2").arg(titleAdvance).arg(bodyAdvance)));

    // A desktop with text half as large again.
    QFont larger = original;
    larger.setPointSizeF(original.pointSizeF() * 1.5);
    // e.g. 10 points become 15; setting the body font must rescale every text style from it.
    Style::setBodyFont(larger);
    const int largerBody = QFontMetrics(Style::font(Style::TextStyle::Body)).horizontalAdvance(words);
    // The caption is expected at 11/14 of the body, within a tenth of the body: a 300-pixel body
    // allows a caption of 206 to 265.
    const int largerCaption = QFontMetrics(Style::font(Style::TextStyle::Caption)).horizontalAdvance(words);
    // Restored before the asserts, so a failure cannot leave the larger font for later tests.
    Style::setBodyFont(original);
    QVERIFY2(largerBody >= bodyAdvance * 1.4, qPrintable(QStringLiteral("%1 vs %2").arg(largerBody).arg(bodyAdvance)));
    // 11 against 14.
    QVERIFY2(std::abs(largerCaption * 14 - largerBody * 11) <= largerBody * 14 / 10,
        qPrintable(QStringLiteral("%1 vs %2").arg(largerCaption).arg(largerBody)));
    // After restoring, the application font must equal the original.
    QCOMPARE(QApplication::font(), original);
}

void TestStyle::iconsDrawSharpAtAnyScale()
{
    const QIcon icon = SymbolIcon::icon(QStringLiteral("play.fill"), Qt::white, 20);
    QVERIFY(!icon.isNull());
    for (qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
        const QPixmap drawn = icon.pixmap(QSize(20, 20), ratio);
        // Drawn at the device pixels asked for, not a small bitmap enlarged.
        QCOMPARE(drawn.size(), QSize(qRound(20 * ratio), qRound(20 * ratio)));
        QCOMPARE(drawn.devicePixelRatio(), ratio);
    }
    // Disabled: faded, unless kept.
    const QImage faded = icon.pixmap(QSize(20, 20), 1.0, QIcon::Disabled).toImage();
    const QImage kept = SymbolIcon::icon(QStringLiteral("play.fill"), Qt::white, 20, SymbolIcon::WhenDisabled::Kept)
                            .pixmap(QSize(20, 20), 1.0, QIcon::Disabled)
                            .toImage();
    // The centre pixel (10,10) lies inside the glyph: below alpha 128 when faded, 255 when kept.
    const QPoint middle(10, 10);
    QCOMPARE(kept.pixelColor(middle).alpha(), 255);
    QVERIFY(faded.pixelColor(middle).alpha() < 128);
}

void TestStyle::cardFrames_keptPerSizeColourAndScale()
{
    const QColor red(200, 30, 30);
    const QColor blue(30, 30, 200);
    const QColor green(30, 160, 30);
    const QSize size(60, 40);
    // Each asked twice: the kept frame must answer for exactly what is asked.
    for (int pass = 0; pass < 2; ++pass) {
        const QImage plain = Card::roundedFrame(size, 1.0, red, 10, green, 1.0).toImage();
        QCOMPARE(plain.size(), size);
        QCOMPARE(plain.pixelColor(30, 20), red);
        QCOMPARE(plain.pixelColor(30, 0), green); // the stroke along the top edge
        QCOMPARE(plain.pixelColor(0, 0).alpha(), 0); // outside the rounded corner

        // Changing only the fill, or only the stroke colour, must change the result, so a kept
        // frame reused for another colour fails here.
        QCOMPARE(Card::roundedFrame(size, 1.0, blue, 10, green, 1.0).toImage().pixelColor(30, 20), blue);
        QCOMPARE(Card::roundedFrame(size, 1.0, red, 10, blue, 1.0).toImage().pixelColor(30, 0), blue);
        QCOMPARE(Card::roundedFrame(QSize(90, 40), 1.0, red, 10, green, 1.0).size(), QSize(90, 40));
        // A smaller radius reaches further into the corner.
        QCOMPARE(Card::roundedFrame(size, 1.0, red, 2, green, 1.0).toImage().pixelColor(2, 2), red);
        // With radius 10, (2,2) lies outside the curve and stays transparent.
        QCOMPARE(plain.pixelColor(2, 2).alpha(), 0);

        for (qreal ratio : {1.5, 2.0}) {
            const QPixmap scaled = Card::roundedFrame(size, ratio, red, 10, green, 1.0);
            // Drawn at the device pixels asked for, not a small frame enlarged.
            QCOMPARE(scaled.size(), size * ratio);
            QCOMPARE(scaled.devicePixelRatio(), ratio);
        }
    }

    // A card drawn, then given another fill (a pressed tile), shows the new one.
    Card card(red, 10, 0);
    card.resize(size);
    QCOMPARE(card.grab().toImage().pixelColor(30, 20), red);
    // After setFill the card must draw blue, not the red frame drawn before.
    card.setFill(blue);
    QCOMPARE(card.grab().toImage().pixelColor(30, 20), blue);
}

void TestStyle::scrollBarsKeepTheirLook()
{
    // The page's transparent content does not reach the area's scroll bar: it is drawn
    // exactly as a scroll bar beside the area, which no rule of the application reaches.
    Style::setScheme(Style::Scheme::Light);
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *area = new QScrollArea;
    auto *content = new QWidget;
    // 2000 pixels of content in a 200-pixel area make the vertical bar appear.
    content->setMinimumHeight(2000);
    area->setWidget(content);
    area->setFixedSize(200, 200);
    auto *reference = new QScrollBar(Qt::Vertical);
    row->addWidget(area);
    row->addWidget(reference);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = area->verticalScrollBar();
    QVERIFY(bar->isVisible());
    // Range, page step, value and size are copied, so both bars draw the same handle in the same
    // place.
    reference->setRange(bar->minimum(), bar->maximum());
    reference->setPageStep(bar->pageStep());
    reference->setValue(bar->value());
    reference->setFixedSize(bar->size());
    // Waits until the layout has applied the fixed size before grabbing.
    QTRY_COMPARE(reference->size(), bar->size());
    // Both grabs are converted to RGB32, so a difference in image format or alpha cannot decide
    // the comparison.
    QCOMPARE(bar->grab().toImage().convertToFormat(QImage::Format_RGB32),
        reference->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestStyle::focusRing_onlyWhereTheKeyboardPutFocus_data()
{
    QTest::addColumn<Style::Scheme>("scheme");
    QTest::newRow("light") << Style::Scheme::Light;
    QTest::newRow("dark") << Style::Scheme::Dark;
}

void TestStyle::focusRing_onlyWhereTheKeyboardPutFocus()
{
    QFETCH(Style::Scheme, scheme);
    Style::setScheme(scheme);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *filled = new QPushButton(QStringLiteral("Continue"));
    Style::makeProminent(filled);
    auto *plain = new QPushButton(QStringLiteral("Use Demo Reader"));
    Style::makePlain(plain);
    column->addWidget(field);
    column->addWidget(filled);
    column->addWidget(plain);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(field->hasFocus());

    for (QPushButton *button : {filled, plain}) {
        // Taken before any focus, as the picture to compare the frame against.
        const QImage unfocused = button->grab().toImage();

        // A mouse press acts and leaves focus where it was: no ring under the pointer.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->hasFocus());
        QVERIFY(field->hasFocus());
        QCOMPARE(frameDifferences(button->grab().toImage(), unfocused), 0);

        // Tab reaches it and shows the ring.
        field->setFocus(Qt::OtherFocusReason);
        // At most three Tab presses, stopping as soon as the button has focus, so a tab chain that
        // never reaches it fails instead of looping.
        for (int presses = 0; presses < 3 && QApplication::focusWidget() != button; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        // The ring must change more frame pixels than twice the width, over 200 for a 100-pixel
        // button, so a few stray pixels cannot pass.
        QVERIFY(frameDifferences(button->grab().toImage(), unfocused) > 2 * button->width());
        // Back to the field, so the next button starts unfocused.
        field->setFocus(Qt::OtherFocusReason);
    }
}

void TestStyle::disabledPlainButton_drawsInTheDisabledTextColour_data()
{
    QTest::addColumn<Style::Scheme>("scheme");
    QTest::newRow("light") << Style::Scheme::Light;
    QTest::newRow("dark") << Style::Scheme::Dark;
}

void TestStyle::disabledPlainButton_drawsInTheDisabledTextColour()
{
    QFETCH(Style::Scheme, scheme);
    Style::setScheme(scheme);
    Sample sample = onWindow(button("Open in authenticator", Style::makePlain), 1.0);
    sample.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(sample.window.get()));
    // The measured widget is the button made just above, so the cast holds.
    auto *link = static_cast<QPushButton *>(sample.measured);
    const QRect area(link->mapTo(sample.window.get(), QPoint(0, 0)), link->size());
    // The ground is the window's background at (2,2), inside the 12-pixel margin.
    const QColor ground = sample.window->grab().toImage().pixelColor(2, 2);

    // Enabled, the words are drawn in the link colour.
    QVERIFY(pixelsLike(sample.window->grab().toImage(), area, Style::blue()) > 20);

    // Disabled: no link colour left, and the words in the scheme's disabled text colour,
    // which stands out from the window far less than body text does.
    link->setEnabled(false);
    const QImage disabled = sample.window->grab().toImage();
    // Once disabled, no pixel near the link blue remains.
    QCOMPARE(pixelsLike(disabled, area, Style::blue()), 0);
    const double strongest = strongestContrast(disabled, area, ground);
    // The disabled colour is composited over the ground first, since it may carry alpha.
    const double expected = contrastRatio(blend(Style::disabledLabel(), ground), ground);
    // Above 1.3 so the words are drawn at all, and at most 0.3 above what the blended disabled
    // colour gives.
    QVERIFY2(strongest > 1.3 && strongest <= expected + 0.3,
        qPrintable(QStringLiteral("%1:1, expected %2:1 against %3").arg(strongest).arg(expected).arg(ground.name())));
}

QTEST_MAIN(TestStyle)
#include "tst_style.moc"
