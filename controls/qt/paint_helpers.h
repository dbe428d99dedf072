#pragma once
// What both control views need to turn model data into pixels.

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <algorithm>

#include "controls/core/geometry.h"

namespace corwin::controls {

inline QColor toQColor(Color c) {
    return QColor(c.r, c.g, c.b);
}

// The screen's twips per pixel: 15 at 96 dots per inch, 12 at 120, 10 at 144.
inline int twipsPerPixel(const QWidget& widget) {
    const int dpi = std::max(1, widget.logicalDpiX());
    return std::max(1, (1440 + dpi / 2) / dpi);
}

inline QRectF toPixels(const Rect& r, int tpp) {
    return QRectF(r.left / tpp, r.top / tpp, r.width / tpp, r.height / tpp);
}

inline QPointF toPixels(const Point& p, int tpp) {
    return QPointF(p.x / tpp, p.y / tpp);
}

}  // namespace corwin::controls
