#pragma once
// Where a screen capture takes its pixels from: the platform's primary screen
// (Qt's screen grab), or a fake in tests.

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/image/device_context.h"

namespace corwin::media {

// A captured screen: its pixels, top row first, red-green-blue, and a context
// over them.
class ScreenPicture {
  public:
    ScreenPicture(std::vector<std::uint8_t> rgb, std::int32_t width, std::int32_t height)
        : rgb_(std::move(rgb)), context_(rgb_.data(), width, height) {}
    ScreenPicture(const ScreenPicture&) = delete;
    ScreenPicture& operator=(const ScreenPicture&) = delete;

    const DeviceContext& context() const { return context_; }
    std::int32_t width() const { return context_.width(); }
    std::int32_t height() const { return context_.height(); }

  private:
    std::vector<std::uint8_t> rgb_;
    PixelSourceContext context_;
};

class ScreenSource {
  public:
    virtual ~ScreenSource() = default;
    // The whole primary screen, or null when there is no screen to read.
    virtual std::unique_ptr<ScreenPicture> grab() = 0;
};

// The platform's primary screen through Qt; a QGuiApplication is made on first
// use when the client has none.
std::shared_ptr<ScreenSource> platformScreen();

}  // namespace corwin::media
