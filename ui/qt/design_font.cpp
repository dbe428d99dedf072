#include "ui/qt/design_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace corwin::ui::qt {

bool useDesignFont() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QString family = QString::fromLatin1(kDesignFontFamily);
    QFont font = QApplication::font();
    if (font.family() == family) return true;
    // Without the family, fontconfig would hand out some other font under its
    // name; the window system's default is the better stand-in.
    if (!QFontDatabase::hasFamily(family)) return false;
    font.setFamilies({family});
    QApplication::setFont(font);
    return QFontInfo(font).family() == family;
}

}  // namespace corwin::ui::qt
