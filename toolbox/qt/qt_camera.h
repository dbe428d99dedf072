#pragma once
// The default camera and open-file dialog of the capture window: the
// system's default video input through Qt Multimedia, frames taken straight
// from a video sink, and Qt's own file dialog.

#include <QCamera>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>
#include <memory>

#include "toolbox/core/photo_capture_model.h"

namespace corwin::toolbox::qt {

class QtCamera : public photo::FrameSource {
  public:
    QtCamera();
    ~QtCamera() override;

    bool start() override;
    std::optional<photo::Frame> latest() override;
    bool active() const override;
    void stop() override;

  private:
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QVideoSink> sink_;
    QMediaCaptureSession session_;
    QMediaDevices devices_;
    QByteArray deviceId_;
    QImage frame_;
    bool fresh_ = false;
    bool failed_ = false;
};

class QtFileDialog : public photo::FileDialog {
  public:
    std::string open(const std::string& title, const std::string& filterName,
                     const std::vector<std::string>& patterns,
                     const std::string& startFolder) override;
};

// The filter as Qt's dialog takes it, each pattern matched in any case:
// "Fotografías (*.[Jj][Pp][Gg] *.[Bb][Mm][Pp])".
QString caseFreeFilter(const std::string& filterName, const std::vector<std::string>& patterns);

}  // namespace corwin::toolbox::qt
