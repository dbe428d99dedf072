/*
 * Tests the QNSGauge dial and the BarraVista bar as real widgets on Qt's offscreen platform. Each
 * test first makes sure the single QApplication exists, then works through the widget's named
 * properties, its size, pixels painted into a white image and its accessibility interface. tpp
 * turns the widget's logical DPI into twips per pixel, so expected positions given in twips become
 * pixel coordinates. The colour predicates use loose thresholds so that antialiased pixels still
 * count.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "controls/qt/barra_vista.h"
#include "controls/qt/qns_gauge.h"
#include "tests/support/contrast.h"

namespace corwin::controls {
namespace {

// One application for the whole program. The offscreen platform needs no
// display, also when the program is run by hand rather than by CTest.
void ensureApplication() {
    // The platform is set only when the variable is unset, so one chosen by the caller stands; it
    // must be set before QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QApplication keeps references to argc and argv for its whole life;
    // argv ends in a null pointer.
    static int argc = 1;
    static char name[] = "test_controls";
    static char* argv[] = {name, nullptr};
    // This is built on the first call only and never deleted, so every later SetUp reuses it; Qt
    // allows one QApplication per process.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

class ControlWidgets : public ::testing::Test {
  protected:
    void SetUp() override { ensureApplication(); }

    static QImage paint(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32);
        // The white background makes any area the widget leaves unpainted read as white rather
        // than as undefined memory.
        image.fill(Qt::white);
        widget.render(&image);
        return image;
    }
    static int tpp(const QWidget& widget) {
        // This is 1440 twips per inch divided by the DPI and rounded to the nearest integer, e.g.
        // (1440 + 48) / 96 = 15 at 96 DPI; the floor of 1 keeps later divisions by tpp from
        // dividing by zero above 2880 DPI.
        return std::max(1, (1440 + widget.logicalDpiX() / 2) / widget.logicalDpiX());
    }
};

bool reddish(QColor c) {
    return c.red() > 150 && c.green() < 110 && c.blue() < 110;
}
bool bluish(QColor c) {
    return c.blue() > c.red() + 60 && c.blue() > 120;
}
bool greenish(QColor c) {
    return c.green() > c.red() + 60 && c.green() > c.blue() + 60;
}
bool greyish(QColor c) {
    return std::abs(c.red() - c.blue()) < 30 && std::abs(c.red() - c.green()) < 30;
}

// Whether any pixel of the little square around (x, y) passes.
template <typename Test>
bool near(const QImage& image, int x, int y, Test test) {
    // The 3×3 block lets the needle pass when antialiasing shifts it by a pixel.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (test(image.pixelColor(x + dx, y + dy))) return true;
    return false;
}

TEST_F(ControlWidgets, GaugePropertiesByNameReachTheControl) {
    QNSGauge gauge;
    std::vector<float> values;
    QObject::connect(&gauge, &QNSGauge::ValueChanged, [&](float v) { values.push_back(v); });
    QStringList names;
    QObject::connect(&gauge, &QNSGauge::PropertyChanged,
                     [&](const QString& name) { names << name; });

    EXPECT_TRUE(gauge.setProperty("Max", QVariant(100.0)));
    EXPECT_TRUE(gauge.setProperty("Value", QVariant(50)));  // an integer converts
    EXPECT_FLOAT_EQ(gauge.Max(), 100);
    EXPECT_FLOAT_EQ(gauge.Value(), 50);
    EXPECT_FLOAT_EQ(gauge.property("Value").toFloat(), 50);
    EXPECT_EQ(gauge.reading(), "50.0 %");
    // The two writes gave three change names, all lower-case, and two value emissions, 0 and then
    // 50.
    EXPECT_EQ(names, (QStringList{"max", "value", "value"}));
    EXPECT_EQ(values, (std::vector<float>{0, 50}));

    // Raising Min moves Value to it even though the old value, 50, lies above the new Min.
    EXPECT_TRUE(gauge.setProperty("Min", QVariant(20.0)));
    EXPECT_FLOAT_EQ(gauge.property("Value").toFloat(), 20);  // back to Min
}

TEST_F(ControlWidgets, GaugeKeepsItsSize) {
    QNSGauge gauge;
    // The dial is a fixed 1600 twips square, e.g. 1600 / 15 ≈ 107 px at 15 tpp; the resize and the
    // layout below must both leave it at that size.
    const int side = qRound(1600.0 / tpp(gauge));
    gauge.resize(300, 40);
    EXPECT_EQ(gauge.size(), QSize(side, side));
    QWidget container;
    auto* layout = new QHBoxLayout(&container);
    auto* inside = new QNSGauge;
    layout->addWidget(inside);
    container.resize(500, 400);
    // activate() applies the geometry at once, since no event loop runs in the test.
    layout->activate();
    EXPECT_EQ(inside->size(), QSize(side, side));
}

TEST_F(ControlWidgets, GaugeNeedleIsPaintedWhereItPoints) {
    QNSGauge gauge;
    gauge.setMax(100);
    const int t = tpp(gauge);
    // The hub sits at 778 twips on both axes, e.g. 52 px at 15 tpp, and reach is 30 px.
    const int cx = qRound(778.0 / t);
    const int cy = cx;
    const int reach = qRound(450.0 / t);  // well along the needle, past the hub

    // With Min 0 and Max 100 the needle sweeps a half circle: 50 points straight up, 0 left and
    // 100 right.
    gauge.setValue(50);
    QImage image = paint(gauge);
    EXPECT_TRUE(near(image, cx, cy - reach, reddish));  // up
    EXPECT_FALSE(near(image, cx - reach, cy, reddish));

    gauge.setValue(0);
    image = paint(gauge);
    EXPECT_TRUE(near(image, cx - reach, cy, reddish));  // left
    EXPECT_FALSE(near(image, cx, cy - reach, reddish));

    gauge.setValue(100);
    image = paint(gauge);
    EXPECT_TRUE(near(image, cx + reach, cy, reddish));  // right
}

TEST_F(ControlWidgets, BarPropertiesByNameKeepTheRange) {
    BarraVista bar;
    QStringList names;
    QObject::connect(&bar, &BarraVista::PropertyChanged,
                     [&](const QString& name) { names << name; });
    EXPECT_EQ(bar.property("Value").toInt(), 50);
    // 150 is above the default Max of 100, so it is clamped to 100.
    EXPECT_TRUE(bar.setProperty("Value", QVariant(150)));
    EXPECT_EQ(bar.Value(), 100);
    EXPECT_TRUE(bar.setProperty("Max", QVariant(40.0)));  // a double converts
    EXPECT_EQ(bar.Max(), 40);
    // Lowering Max to 40 pulled Value down to 40.
    EXPECT_EQ(bar.property("Value").toInt(), 40);
    EXPECT_TRUE(bar.setProperty("Min", QVariant(100)));
    // A Min of 100 would pass Max, so it is held at 39, one below Max.
    EXPECT_EQ(bar.property("Min").toInt(), 39);
    // The names are capitalised, unlike the gauge's, and include the Value change that the Max
    // write forced.
    EXPECT_EQ(names, (QStringList{"Value", "Value", "Max", "Min"}));
}

TEST_F(ControlWidgets, BarPaintsTheFillAndTheCaps) {
    BarraVista bar;
    bar.resize(300, 60);
    const int t = tpp(bar);
    // The height is fixed at 225 twips (15 px at 15 tpp) whatever is asked; the width of 300 is
    // kept.
    EXPECT_EQ(bar.height(), qRound(225.0 / t));
    const int mid = bar.height() / 2;
    const int cap = qRound(150.0 / t);

    // At 50 of 100 the fill ends near x = 150, so 145 is blue and 155 is grey; each cap is 150
    // twips wide.
    bar.setValue(50);
    QImage image = paint(bar);
    EXPECT_TRUE(bluish(image.pixelColor(100, mid)));
    EXPECT_TRUE(bluish(image.pixelColor(145, mid)));
    EXPECT_TRUE(greyish(image.pixelColor(155, mid)));
    EXPECT_TRUE(greyish(image.pixelColor(250, mid)));
    EXPECT_TRUE(greenish(image.pixelColor(cap / 2, mid)));       // lit from 1
    EXPECT_TRUE(greyish(image.pixelColor(300 - cap / 2, mid)));  // dark below Max

    bar.setValue(100);
    image = paint(bar);
    EXPECT_TRUE(bluish(image.pixelColor(250, mid)));
    EXPECT_TRUE(greenish(image.pixelColor(300 - cap / 2, mid)));

    bar.setValue(0);
    image = paint(bar);
    EXPECT_TRUE(greyish(image.pixelColor(cap / 2, mid)));
    EXPECT_TRUE(greyish(image.pixelColor(100, mid)));
}

TEST_F(ControlWidgets, BarFillAndItsGrooveDifferInBrightness) {
    // In greyscale, or to an eye that does not tell blue from grey, the fill
    // is seen only by its brightness: on every row it covers, the fill and
    // the empty groove beside it differ by at least 3:1, also at the edge
    // where they meet.
    BarraVista bar;
    bar.resize(300, 60);
    bar.setValue(50);
    const QImage image = paint(bar);
    const Rect fill = bar.model().layout().fill;
    const int t = tpp(bar);
    // The fill is in twips; rounding its top up and its bottom down, less one row, keeps only
    // pixel rows that lie wholly inside the fill.
    const int top = static_cast<int>(std::ceil(fill.top / t));
    const int bottom = static_cast<int>(std::floor(fill.bottom() / t)) - 1;
    ASSERT_LT(top, bottom);
    EXPECT_GE(testing::lowestRowContrast(image, 100, 250, top, bottom), 3.0);
    // Columns 147–153 straddle the edge at 150 where fill and groove meet.
    EXPECT_GE(testing::lowestRowContrast(image, 147, 153, top, bottom), 3.0);

    // The lit cap stands out from the groove and from an unlit cap.
    const int mid = bar.height() / 2;
    const int cap = qRound(150.0 / t);
    const QColor lit = image.pixelColor(cap / 2, mid);
    const QColor unlit = image.pixelColor(300 - cap / 2, mid);
    EXPECT_GE(testing::contrastRatio(lit, image.pixelColor(250, mid)), 3.0);
    EXPECT_GE(testing::contrastRatio(lit, unlit), 3.0);
}

TEST_F(ControlWidgets, ScreenReadersReadTheBarAsAProgressIndicator) {
    BarraVista bar;
    bar.setMax(200);
    bar.setValue(50);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::ProgressBar);
    EXPECT_EQ(reader->text(QAccessible::Name), "Progreso");
    // 50 of 200 reads as 25 %.
    EXPECT_EQ(reader->text(QAccessible::Value), "25 %");
    QAccessibleValueInterface* value = reader->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 50);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 200);

    // It follows the control, takes the name its window gives, and a value
    // written by a reader changes nothing.
    bar.setValue(200);
    bar.setAccessibleName("Registros escritos");
    value->setCurrentValue(10);
    EXPECT_EQ(bar.Value(), 200);
    EXPECT_EQ(value->currentValue().toInt(), 200);
    EXPECT_EQ(reader->text(QAccessible::Value), "100 %");
    EXPECT_EQ(reader->text(QAccessible::Name), "Registros escritos");
}

TEST_F(ControlWidgets, ScreenReadersReadTheDialAsAProgressIndicator) {
    QNSGauge gauge;
    gauge.setMax(5);
    gauge.setValue(2);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::ProgressBar);
    EXPECT_EQ(reader->text(QAccessible::Name), "Indicador");
    EXPECT_EQ(reader->text(QAccessible::Value), gauge.reading());
    // The dial reads its value itself, with one decimal and a % sign, not as a share of Max: 2 of
    // 5 reads "2.0 %".
    EXPECT_EQ(reader->text(QAccessible::Value), "2.0 %");
    QAccessibleValueInterface* value = reader->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_FLOAT_EQ(value->currentValue().toFloat(), 2);
    EXPECT_FLOAT_EQ(value->minimumValue().toFloat(), 0);
    EXPECT_FLOAT_EQ(value->maximumValue().toFloat(), 5);
    gauge.setValue(3.5f);
    EXPECT_FLOAT_EQ(value->currentValue().toFloat(), 3.5f);
    EXPECT_EQ(reader->text(QAccessible::Value), "3.5 %");
}

TEST_F(ControlWidgets, BarFollowsItsContainersWidth) {
    QWidget container;
    auto* layout = new QHBoxLayout(&container);
    // Zero margins let the bar take the container's full 420 px width.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new BarraVista;
    layout->addWidget(bar);
    container.resize(420, 200);
    layout->activate();
    EXPECT_EQ(bar->width(), 420);
    EXPECT_EQ(bar->height(), qRound(225.0 / tpp(*bar)));
    // A paint comes before the model is read; the model measures in twips, so 420 px at 15 tpp is
    // 6300.
    paint(*bar);
    EXPECT_EQ(bar->model().width(), 420.0 * tpp(*bar));
    EXPECT_EQ(bar->model().layout().rightCap.right(), 420.0 * tpp(*bar));
}

}  // namespace
}  // namespace corwin::controls
