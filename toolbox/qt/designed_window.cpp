#include "toolbox/qt/designed_window.h"

#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "runtime/convert.h"

namespace corwin::toolbox::qt {

namespace {

QWidget* makeWidget(const ControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromStdString(spec.caption);
    if (spec.kind == "Frame") return new QGroupBox(caption, parent);
    if (spec.kind == "CommandButton") return new QPushButton(caption, parent);
    if (spec.kind == "TextBox") {
        auto* text = new QPlainTextEdit(caption, parent);
        text->setReadOnly(true);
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
    auto* label = new QLabel(caption, parent);
    QFont font = label->font();
    font.setBold(spec.bold);
    label->setFont(font);
    constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    label->setAlignment(kAlign[spec.alignment] | Qt::AlignVCenter);
    return label;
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
        ui::qt::QtControl control(w);
        control.setProperty("Left", Variant(static_cast<double>(spec.left)));
        control.setProperty("Top", Variant(static_cast<double>(spec.top)));
        control.setProperty("Width", Variant(static_cast<double>(spec.width)));
        control.setProperty("Height", Variant(static_cast<double>(spec.height)));
    }
    view_.setProperty("Width", Variant(static_cast<double>(widthTwips)));
    view_.setProperty("Height", Variant(static_cast<double>(heightTwips)));
}

int DesignedWindow::heightTwips() {
    return static_cast<int>(std::lround(CDbl(view_.property("Height"))));
}

}  // namespace corwin::toolbox::qt
