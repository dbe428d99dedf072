/*
 * Converts between the runtime's Variant and Qt's values. fromQt and toQt switch on the Qt type
 * id. pictureFrom accepts a QtPicture, a file path or nothing. twips and pixels scale measures by
 * a twips-per-pixel factor the caller supplies. A type that falls out of a switch raises
 * TypeMismatch, and pictureFrom raises 481 for an object or file that is no picture.
 */
#include "ui/qt/qt_values.h"

#include <QFileInfo>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include "runtime/convert.h"
#include "runtime/vb_error.h"
#include "ui/qt/qt_window.h"

namespace corwin::ui::qt {

namespace {

constexpr int kInvalidPicture = 481;

}  // namespace

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

std::string ss(const QString& s) {
    return s.toStdString();
}

Variant fromQt(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
            return Variant(v.toBool());
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
            // Byte-sized and short Qt integers, signed or not, all become the 16-bit integer.
            return Variant(static_cast<std::int16_t>(v.toInt()));
        case QMetaType::Int:
            return Variant(static_cast<std::int32_t>(v.toInt()));
        // A Single keeps the digits it was given: 0.1f reads 0.1, not 0.100000001490116.
        case QMetaType::Float:
            return Variant(QString::number(v.toFloat(), 'g', 7).toDouble());
        case QMetaType::Double:
        // UInt and the 64-bit integers can exceed the 32-bit range, so they become Double; past
        // 2^53 a 64-bit value loses precision.
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return Variant(v.toDouble());
        case QMetaType::QString:
            return Variant(ss(v.toString()));
        case QMetaType::QPixmap:
            return Variant(ObjectRef(std::make_shared<QtPicture>(v.value<QPixmap>())));
        default:
            break;
    }
    // An invalid QVariant, one holding no value at all, reads as Empty; any other unhandled type
    // is a mismatch.
    if (!v.isValid()) return Variant();
    raise(err::TypeMismatch);
}

QVariant toQt(const Variant& v, QMetaType type) {
    switch (type.id()) {
        case QMetaType::Bool:
            return QVariant(CBool(v));
        case QMetaType::Short:
            // fromValue keeps the Short metatype, which passing a short to a plain QVariant
            // constructor would widen to Int.
            return QVariant::fromValue(static_cast<short>(CInt(v)));
        case QMetaType::Int:
            return QVariant(static_cast<int>(CLng(v)));
        case QMetaType::Float:
            return QVariant(static_cast<float>(CDbl(v)));
        case QMetaType::Double:
            return QVariant(CDbl(v));
        case QMetaType::LongLong:
            // Rounded to the nearest whole number rather than truncated: 2.5 becomes 3, -2.5
            // becomes -3.
            return QVariant(static_cast<qlonglong>(std::llround(CDbl(v))));
        case QMetaType::QString:
            return QVariant(qs(CStr(v)));
        default:
            break;
    }
    raise(err::TypeMismatch);
}

QPixmap pictureFrom(const Variant& v) {
    // Empty, Nothing and the empty text all give a null pixmap, which callers take as clearing the
    // picture.
    if (v.isEmpty()) return {};
    if (v.type() == VarType::Object) {
        if (!v.asObject()) return {};
        if (const auto p = std::dynamic_pointer_cast<QtPicture>(v.asObject())) return p->pixmap();
        raise(kInvalidPicture, "Invalid picture");
    }
    if (v.type() == VarType::String) {
        // A file name, as LoadPicture takes it; the empty text clears.
        if (v.asString().empty()) return {};
        const QString path = qs(v.asString());
        // Checked before anything else, so a missing file raises FileNotFound rather than 481.
        if (!QFileInfo::exists(path)) raise(err::FileNotFound);
        // Looked at, never opened: a FIFO in a picture's place would hold the
        // loader until something writes into it.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::path(v.asString()), ec))
            raise(kInvalidPicture,
                  "El archivo " + v.asString() + " no es un archivo común; no se lee como imagen");
        QPixmap pixmap(path);
        // The file exists and is regular, but Qt cannot decode it as an image.
        if (pixmap.isNull()) raise(kInvalidPicture, "Invalid picture");
        return pixmap;
    }
    raise(err::TypeMismatch);
}

Variant twips(int pixels, double perPixel) {
    // For example, 100 pixels at 15 twips per pixel gives 1500 twips, always returned as a Double.
    return Variant(pixels * perPixel);
}

int pixels(const Variant& v, double perPixel) {
    const double t = CDbl(v);
    // Rounded to the nearest pixel: 1500 twips at 15 per pixel gives 100; 1507 gives 100.47 and so
    // also 100.
    const double px = std::round(t / perPixel);
    // Written as a negated comparison so that NaN, which fails every comparison, raises Overflow
    // too, as does any result at or past a billion pixels.
    if (!(std::fabs(px) < 1e9)) raise(err::Overflow);
    return static_cast<int>(px);
}

}  // namespace corwin::ui::qt
