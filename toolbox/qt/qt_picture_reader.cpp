// The picture reader of the photo members: Qt's image reader decides by the
// content, so a bitmap saved under a .jpg name still reads. It needs no
// display, so it serves headless clients too.

#include <QImage>
#include <QImageReader>
#include <QString>

#include "toolbox/core/photo_display.h"

namespace corwin::toolbox::qt {

namespace {

class QtPictureReader : public PictureReader {
  public:
    bool readable(const std::filesystem::path& file) const override {
        QImageReader reader(QString::fromStdString(file.string()));
        reader.setDecideFormatFromContent(true);
        return !reader.read().isNull();
    }
};

[[maybe_unused]] const bool registered = [] {
    setPictureReader(std::make_shared<QtPictureReader>());
    return true;
}();

}  // namespace

}  // namespace corwin::toolbox::qt
