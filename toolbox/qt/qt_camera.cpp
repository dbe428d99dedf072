/*
 * Wraps the default video input. start() wires a QCamera and a video sink into a capture session.
 * The sink's handler stores each non-null frame and marks it fresh, and latest() hands a fresh
 * frame out once as packed RGB. Camera errors, or the device leaving the input list, set failed_,
 * which active() reports. caseFreeFilter builds the open-file dialog's name filter so it matches
 * in either case.
 */
#include "toolbox/qt/qt_camera.h"

#include <QCameraDevice>
#include <QFileDialog>
#include <QVideoFrame>

namespace corwin::toolbox::qt {

QtCamera::QtCamera() = default;

QtCamera::~QtCamera() {
    stop();
}

bool QtCamera::start() {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    // Without a default input, start fails before anything is created.
    if (device.isNull()) return false;
    deviceId_ = device.id();
    camera_ = std::make_unique<QCamera>(device);
    sink_ = std::make_unique<QVideoSink>();
    session_.setCamera(camera_.get());
    session_.setVideoSink(sink_.get());
    // With the sink and the camera as context objects, these handlers are dropped when stop()
    // destroys those objects.
    QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, sink_.get(),
                     [this](const QVideoFrame& f) {
                         QImage image = f.toImage();
                         if (image.isNull()) return;
                         frame_ = std::move(image);
                         fresh_ = true;
                     });
    QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                     [this](QCamera::Error error, const QString&) {
                         if (error != QCamera::NoError) failed_ = true;
                     });
    // A camera unplugged while the window is open leaves the device list.
    QObject::connect(&devices_, &QMediaDevices::videoInputsChanged, camera_.get(), [this] {
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            if (d.id() == deviceId_) return;
        failed_ = true;
    });
    camera_->start();
    // Only a failure flagged by the time camera_->start() returns makes start() undo everything. A
    // later one shows only through active().
    if (failed_) {
        stop();
        return false;
    }
    return true;
}

std::optional<photo::Frame> QtCamera::latest() {
    // Each stored frame is returned once, and until the sink delivers another the answer is empty.
    if (!fresh_) return std::nullopt;
    fresh_ = false;
    const QImage rgb = frame_.convertToFormat(QImage::Format_RGB888);
    photo::Frame out;
    out.width = rgb.width();
    out.height = rgb.height();
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // Rows are copied one at a time because QImage pads each scan line to a multiple of 4 bytes. A
    // 3-pixel row holds 9 bytes of RGB but takes 12, while the output stays packed at 9.
    for (int y = 0; y < out.height; ++y) {
        const uchar* line = rgb.constScanLine(y);
        std::copy(line, line + static_cast<std::size_t>(out.width) * 3,
                  out.rgb.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 3);
    }
    return out;
}

bool QtCamera::active() const {
    return camera_ && !failed_;
}

void QtCamera::stop() {
    if (camera_) camera_->stop();
    // The session is detached before the camera and sink are destroyed. failed_ and fresh_ keep
    // their values.
    session_.setCamera(nullptr);
    session_.setVideoSink(nullptr);
    camera_.reset();
    sink_.reset();
}

QString caseFreeFilter(const std::string& filterName, const std::vector<std::string>& patterns) {
    QStringList free;
    for (const std::string& p : patterns) {
        QString out;
        // Each letter becomes a bracket pair of its upper and lower case, so "*.png" turns into
        // "*.[Pp][Nn][Gg]". Any other character passes through unchanged.
        for (const QChar c : QString::fromStdString(p)) {
            if (c.isLetter())
                out += QStringLiteral("[%1%2]").arg(c.toUpper(), c.toLower());
            else
                out += c;
        }
        free << out;
    }
    return QString::fromStdString(filterName) + " (" + free.join(' ') + ")";
}

std::string QtFileDialog::open(const std::string& title, const std::string& filterName,
                               const std::vector<std::string>& patterns,
                               const std::string& startFolder) {
    QFileDialog dialog(nullptr, QString::fromStdString(title));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog: the same on every desktop, and the filter's patterns
    // stay out of sight behind its name.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(caseFreeFilter(filterName, patterns));
    if (!startFolder.empty()) dialog.setDirectory(QString::fromStdString(startFolder));
    dialog.selectFile(QString());
    // A cancelled dialog or an empty selection returns the empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace corwin::toolbox::qt
