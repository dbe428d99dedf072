#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <cstring>

#include "media/capture/screen_source.h"

namespace corwin::media {

namespace {

// A client without its own application object (a command-line tool, a
// service) still gets the screen: one application for the process, made once.
bool ensureApplication() {
    if (QCoreApplication::instance())
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a display the window system would end the process; a capture
    // must never do that, so it finds no screen instead.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool noDisplay = (!display || !*display) && (!wayland || !*wayland);
    if (noDisplay && (!platform || !*platform || std::strcmp(platform, "xcb") == 0)) return false;
    static int argc = 1;
    static char name[] = "corwin";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app != nullptr;
}

class QtScreenSource : public ScreenSource {
  public:
    std::unique_ptr<ScreenPicture> grab() override {
        if (!ensureApplication()) return nullptr;
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return nullptr;
        // The screen's size in pixels: its logical size times the device pixel ratio.
        const QPixmap pixmap = screen->grabWindow(0);
        if (pixmap.isNull()) return nullptr;
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
        const auto w = static_cast<std::int32_t>(image.width());
        const auto h = static_cast<std::int32_t>(image.height());
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
        for (std::int32_t y = 0; y < h; ++y)
            std::memcpy(rgb.data() + static_cast<std::size_t>(y) * w * 3, image.constScanLine(y),
                        static_cast<std::size_t>(w) * 3);
        return std::make_unique<ScreenPicture>(std::move(rgb), w, h);
    }
};

}  // namespace

std::shared_ptr<ScreenSource> platformScreen() {
    static const auto source = std::make_shared<QtScreenSource>();
    return source;
}

}  // namespace corwin::media
