#include "ui/qt/device_pixels.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

// Last: its macros (None, Bool ...) would break Qt's headers.
#include <X11/Xlib.h>

namespace corwin::ui::qt {

namespace {

// The size of the X server's default screen (its root window); empty on any
// other window system.
QSize xRootSize() {
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return {};
    const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return {};
    const int screen = XDefaultScreen(display);
    return {XDisplayWidth(display, screen), XDisplayHeight(display, screen)};
}

// The display size a laid-out size at a scale factor comes from: `native`
// when Qt lays it out as `logical`, else the product.
QSize devicePixelsOf(QSize logical, double factor, QSize native) {
    // Qt lays a display out at its size over the factor, rounded.
    const auto laidOut = [factor](int pixels) {
        return static_cast<int>(std::lround(pixels / factor));
    };
    if (native.isValid() && laidOut(native.width()) == logical.width() &&
        laidOut(native.height()) == logical.height())
        return native;
    return {static_cast<int>(std::lround(logical.width() * factor)),
            static_cast<int>(std::lround(logical.height() * factor))};
}

}  // namespace

QSize devicePixels(const QScreen& screen) {
    const QSize logical = screen.geometry().size();
    const double factor = screen.devicePixelRatio();
    if (factor == 1.0) return logical;
    return devicePixelsOf(logical, factor, xRootSize());
}

}  // namespace corwin::ui::qt
