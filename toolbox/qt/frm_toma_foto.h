#pragma once
// FrmTomaFoto: the live camera image, the captured image, the person's key
// and photo folder, the choice between the camera and an existing file, and
// the buttons that capture, save and clear. Its rules live in
// photo::PhotoCapture; this window shows them and paints the frames.

#include <QWidget>
#include <memory>

#include "toolbox/core/photo_capture_model.h"
#include "ui/qt/qt_window.h"

class QLabel;
class QTimer;

namespace corwin::toolbox::qt {

class PhotoCaptureForm : public QWidget {
  public:
    PhotoCaptureForm(std::unique_ptr<photo::FrameSource> camera,
                     std::shared_ptr<photo::FileDialog> dialog);
    ~PhotoCaptureForm() override;

    ui::qt::QtWindow& view() { return view_; }
    photo::PhotoCapture& model() { return *model_; }

    // The buttons and the timer, as their signals call them.
    void tick();
    void click();
    void guardar();
    void limpiar();
    void tomarFotografia();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void showFrames();
    void closeWhenFinished();

    ui::qt::QtWindow view_;
    std::unique_ptr<photo::PhotoCapture> model_;
    QLabel* live_ = nullptr;
    QLabel* captured_ = nullptr;
    QTimer* timer_ = nullptr;
    std::uint64_t shownLive_ = ~std::uint64_t{0};
};

// Opens the window modally for the thread's photo state and returns when it
// closes; false when the thread cannot show windows.
bool openFrmTomaFoto();

}  // namespace corwin::toolbox::qt
