/*
 * Builds FrmTomaFoto from photo::layout(), and photo::PhotoCapture applies the rules through the
 * QtWindow view. The window itself only paints the live and captured frames. Each button and the
 * timer call the model first and then repaint, and saving or capturing closes the window once the
 * model reports it finished. openFrmTomaFoto runs the window modally in a local event loop. A
 * static initializer registers the Qt camera, the file dialog and that opener.
 */
#include "toolbox/qt/frm_toma_foto.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <map>

#include "toolbox/core/photo_capture.h"
#include "toolbox/qt/qt_camera.h"
#include "ui/qt/library_session.h"
#include "ui/qt/qt_platform.h"

namespace corwin::toolbox::qt {

namespace {

// Any kind not named above, Image included, becomes a label showing its caption. An Image label
// also gets its kind tag, stretched contents and a box frame.
QWidget* makeWidget(const photo::PhotoControl& spec, QWidget* parent) {
    const QString caption = QString::fromStdString(spec.caption);
    if (spec.kind == "Frame") return new QGroupBox(caption, parent);
    if (spec.kind == "CommandButton") return new QPushButton(caption, parent);
    if (spec.kind == "OptionButton") return new QRadioButton(caption, parent);
    if (spec.kind == "TextBox") return new QLineEdit(parent);
    auto* label = new QLabel(caption, parent);
    if (spec.kind == "Image") {
        ui::qt::setKind(label, "Image");
        label->setScaledContents(true);
        label->setFrameShape(QFrame::Box);
    }
    return label;
}

QPixmap pixmapOf(const photo::Frame& frame) {
    if (frame.empty()) return {};
    const QImage image(frame.rgb.data(), frame.width, frame.height, frame.width * 3,
                       QImage::Format_RGB888);
    // The QImage only wraps the frame's buffer, which it reads as width*3 bytes per row. copy()
    // gives the pixmap pixels of its own.
    return QPixmap::fromImage(image.copy());
}

}  // namespace

PhotoCaptureForm::PhotoCaptureForm(std::unique_ptr<photo::FrameSource> camera,
                                   std::shared_ptr<photo::FileDialog> dialog)
    : view_(this) {
    setObjectName("FrmTomaFoto");
    // A person works here: its questions wait for them.
    ui::qt::markAttended(this);
    // Frames created so far, by name. A control whose parent frame comes later in the table makes
    // frames.at throw.
    std::map<std::string, QWidget*> frames;
    for (const photo::PhotoControl& spec : photo::layout()) {
        if (spec.kind == "Timer") {
            timer_ = new QTimer(this);
            timer_->setObjectName(QString::fromStdString(spec.name));
            timer_->setInterval(1);
            continue;
        }
        QWidget* parent = spec.parent.empty() ? this : frames.at(spec.parent);
        QWidget* w = makeWidget(spec, parent);
        w->setObjectName(QString::fromStdString(spec.name));
        if (!spec.hint.empty()) w->setToolTip(QString::fromStdString(spec.hint));
        if (spec.kind == "Frame") frames[spec.name] = w;
        ui::qt::QtControl control(w);
        control.setProperty("Left", Variant(static_cast<double>(spec.left)));
        control.setProperty("Top", Variant(static_cast<double>(spec.top)));
        control.setProperty("Width", Variant(static_cast<double>(spec.width)));
        control.setProperty("Height", Variant(static_cast<double>(spec.height)));
    }
    live_ = findChild<QLabel*>("ImageTake");
    captured_ = findChild<QLabel*>("Image1");
    // The key box has no caption beside it; a screen reader says what it holds.
    findChild<QLineEdit*>("Text1")->setAccessibleName(QStringLiteral("Clave de la persona"));
    view_.setProperty("Width", Variant(static_cast<double>(photo::kWidthTwips)));
    view_.setProperty("Height", Variant(static_cast<double>(photo::kHeightTwips)));

    const auto connectButton = [this](const char* name, void (PhotoCaptureForm::*action)()) {
        connect(findChild<QPushButton*>(name), &QPushButton::clicked, this,
                [this, action] { (this->*action)(); });
    };
    connectButton("Command1", &PhotoCaptureForm::click);
    connectButton("Command2", &PhotoCaptureForm::guardar);
    connectButton("Command3", &PhotoCaptureForm::limpiar);
    connectButton("CmdFoto", &PhotoCaptureForm::tomarFotografia);
    connect(timer_, &QTimer::timeout, this, &PhotoCaptureForm::tick);

    // The model is made only after every control exists, because it reaches them through view_.
    model_ = std::make_unique<photo::PhotoCapture>(view_, std::move(camera), std::move(dialog));
    model_->open();
    showFrames();
    // The timer runs only when the camera became active, so without a camera no tick ever happens.
    if (model_->cameraActive()) timer_->start();
}

PhotoCaptureForm::~PhotoCaptureForm() {
    if (timer_) timer_->stop();
    model_->close();
}

void PhotoCaptureForm::showFrames() {
    // shownLive_ starts at the largest value so the first call paints. After that, a frame is
    // converted only when the model's live counter has moved.
    if (model_->liveCount() != shownLive_) {
        shownLive_ = model_->liveCount();
        const QPixmap pixmap = pixmapOf(model_->live());
        if (pixmap.isNull())
            live_->clear();
        else
            live_->setPixmap(pixmap);
    }
}

void PhotoCaptureForm::tick() {
    model_->tick();
    showFrames();
    // A camera that went away stops the refresh; the window keeps working.
    if (!model_->cameraActive()) timer_->stop();
}

void PhotoCaptureForm::click() {
    model_->click();
    showFrames();
    // The captured label is redrawn on every click with no counter check, and an empty capture
    // clears it.
    const QPixmap pixmap = pixmapOf(model_->captured());
    if (pixmap.isNull())
        captured_->clear();
    else
        captured_->setPixmap(pixmap);
}

void PhotoCaptureForm::guardar() {
    model_->guardar();
    closeWhenFinished();
}

void PhotoCaptureForm::limpiar() {
    model_->limpiar();
}

void PhotoCaptureForm::tomarFotografia() {
    model_->tomarFotografia();
    closeWhenFinished();
}

void PhotoCaptureForm::closeWhenFinished() {
    if (model_->finished()) close();
}

// Every accepted close stops the timer and closes the model, and the destructor closes the model
// once more.
void PhotoCaptureForm::closeEvent(QCloseEvent* event) {
    timer_->stop();
    model_->close();
    event->accept();
}

bool openFrmTomaFoto() {
    if (!ui::qt::ensureWindowSession()) return false;
    const photo::Devices devices = photo::devices();
    auto* form = new PhotoCaptureForm(devices.camera ? devices.camera() : nullptr, devices.dialog);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowModality(Qt::ApplicationModal);
    // The guard shows whether WA_DeleteOnClose has already destroyed the form. The loop runs only
    // if show() left the form visible.
    QPointer<PhotoCaptureForm> guard(form);
    QEventLoop loop;
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    form->show();
    if (guard && guard->isVisible()) loop.exec();
    // A form still alive here never closed, so it was never deleted on close and is deleted
    // directly.
    if (guard) delete guard.data();
    return true;
}

namespace {

// Runs during static initialization, so linking this file is enough to install the camera factory,
// the dialog and the opener.
[[maybe_unused]] const bool registered = [] {
    photo::setDevices(
        {[] { return std::make_unique<QtCamera>(); }, std::make_shared<QtFileDialog>()});
    setPhotoCaptureOpener(&openFrmTomaFoto);
    return true;
}();

}  // namespace

}  // namespace corwin::toolbox::qt
