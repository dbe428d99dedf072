#include "toolbox/qt/designed_window.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "runtime/convert.h"
#include "ui/qt/fitted_label.h"

namespace corwin::toolbox::qt {

namespace {

// Pixels between a caption and the value that follows it.
constexpr int kValueGap = 4;

QWidget* makeWidget(const ControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromStdString(spec.caption);
    if (spec.kind == "Frame") return new QGroupBox(caption, parent);
    if (spec.kind == "CommandButton") return new QPushButton(caption, parent);
    if (spec.kind == "TextBox") {
        auto* text = new QPlainTextEdit(caption, parent);
        text->setReadOnly(true);
        // Without scroll bars, as the designs' text boxes were: a bar would
        // narrow the box until its text no longer fits.
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A border of its own: at a fractional scale (150 %) the style's frame
        // loses a side under the text's area.
        text->setStyleSheet(
            "QPlainTextEdit { border: 1px solid palette(mid); background: palette(base); }");
        return text;
    }
    if (spec.kind == "PictureBox") {
        // Bars: the background ones framed, the fills solid.
        auto* bar = new QFrame(parent);
        const bool fill = spec.width == 0;
        bar->setStyleSheet(fill ? "background-color: #1f4e9c;"
                                : "background-color: white; border: 1px solid #808080;");
        return bar;
    }
    // Figures and system names can be longer than their cells.
    auto* label = new ui::qt::FittedLabel(caption, parent);
    QFont font = label->font();
    font.setBold(spec.bold);
    label->setFont(font);
    constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    label->setAlignment(kAlign[spec.alignment] | Qt::AlignVCenter);
    return label;
}

// Whether the label's text starts right where another label's ends on the
// same line: a caption and its value, which would otherwise read as one word.
bool followsLabel(const ControlSpec& spec, const std::vector<ControlSpec>& specs) {
    return std::any_of(specs.begin(), specs.end(), [&](const ControlSpec& other) {
        return other.kind == "Label" && &other != &spec && other.left + other.width == spec.left &&
               other.top < spec.top + spec.height && spec.top < other.top + other.height;
    });
}

// A scale spread out with runs of blanks ("0    50%    100") was spaced for a
// narrower font: it takes a smaller size, down to 6 points, until its end
// label fits on the bar.
void fitScale(QLabel* label) {
    const QString text = label->text();
    if (!text.contains(QLatin1String("  "))) return;
    QFont font = label->font();
    const auto width = [&] {
        // Bearings included, as the label measures what it draws.
        return QFontMetrics(font).boundingRect(QRect(0, 0, label->width(), 1 << 20),
                                               Qt::AlignLeft | Qt::AlignTop, text).width();
    };
    while (width() > label->width() && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
}

}  // namespace

DesignedWindow::DesignedWindow(const char* name, const std::vector<ControlSpec>& specs,
                               int widthTwips, int heightTwips)
    : view_(this) {
    setObjectName(name);
    // The designs are laid out in twips for a small dialog font.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    for (const ControlSpec& spec : specs) {
        if (spec.kind == "Timer") {
            auto* timer = new QTimer(this);
            timer->setObjectName(QString::fromStdString(spec.name));
            continue;
        }
        QWidget* w = makeWidget(spec, this);
        w->setObjectName(QString::fromStdString(spec.name));
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (spec.alignment == 0 && followsLabel(spec, specs)) label->setIndent(kValueGap);
        }
        ui::qt::QtControl control(w);
        control.setProperty("Left", Variant(static_cast<double>(spec.left)));
        control.setProperty("Top", Variant(static_cast<double>(spec.top)));
        control.setProperty("Width", Variant(static_cast<double>(spec.width)));
        control.setProperty("Height", Variant(static_cast<double>(spec.height)));
        if (auto* label = qobject_cast<QLabel*>(w)) fitScale(label);
    }
    view_.setProperty("Width", Variant(static_cast<double>(widthTwips)));
    view_.setProperty("Height", Variant(static_cast<double>(heightTwips)));
}

int DesignedWindow::heightTwips() {
    return static_cast<int>(std::lround(CDbl(view_.property("Height"))));
}

}  // namespace corwin::toolbox::qt
