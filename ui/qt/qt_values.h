#pragma once
// How a client's values become the properties of Qt objects and back: the
// late-bound Variant against QVariant, pictures from objects or file names,
// and the twips clients measure in against the screen's pixels.

#include <QPixmap>
#include <QString>
#include <QVariant>
#include <string>

#include "runtime/variant.h"

namespace corwin::ui::qt {

QString qs(const std::string& s);
std::string ss(const QString& s);

// A Qt value as a client sees it; raises TypeMismatch for a type clients
// have no value of.
Variant fromQt(const QVariant& v);
// A client's value as the Qt type of a property; raises TypeMismatch.
QVariant toQt(const Variant& v, QMetaType type);

// The picture a client gives: a picture object, a file name (as LoadPicture
// takes it; only a regular file is read), or nothing to clear; raises 481
// for what is no picture.
QPixmap pictureFrom(const Variant& v);

Variant twips(int pixels, double perPixel);
// Raises Overflow for a measure no screen has.
int pixels(const Variant& v, double perPixel);

}  // namespace corwin::ui::qt
