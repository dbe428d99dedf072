/*
 * Drives the photo capture window, PhotoCaptureForm, with a fake camera and a fake file dialog.
 * The tests check captions, hints, visibility and enablement, JPEG saving, the replace question,
 * file choice, and the modal and headless ways of opening. Each test gets a fresh temporary
 * folder, a headless platform that records messages, and photoState holding key EMP07 and the
 * folder in capitals. Test and FakeCamera share a CameraState, so the test can queue frames or
 * make the camera vanish while the window owns the source. Saved pictures are decoded with djpeg,
 * and only their header is compared.
 */
#include "toolbox/core/photo_capture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/convert.h"
#include "runtime/text.h"
#include "toolbox/core/photo_capture_model.h"
#include "toolbox/qt/frm_toma_foto.h"
#include "toolbox/qt/qt_camera.h"
#include "ui/headless.h"
#include "ui/qt/qt_platform.h"

namespace corwin::toolbox {
namespace {

namespace fs = std::filesystem;
using photo::Frame;
using qt::PhotoCaptureForm;

// An existing QApplication is reused, and otherwise one is made once. argc and argv are static
// because Qt requires them to outlive the application.
QApplication& application() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    static int argc = 1;
    static char name[] = "test_toolbox_windows";
    static char* argv[] = {name, nullptr};
    // Never destroyed: windows of failed tests may outlive any scope.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The message box standing, wherever it is: the active modal one, else any
// visible one (so a test never leaves a waiting box behind).
QMessageBox* shownBox() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return box;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// A frame with a pattern a decoder can be checked against.
Frame testFrame(int width, int height) {
    // Pixels are stored three bytes each, row by row: red rises with x, green with y, and blue
    // stays 128. At width 64, x=63 gives 63*255/64 = 250.
    Frame f{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            f.rgb.push_back(static_cast<std::uint8_t>(x * 255 / width));
            f.rgb.push_back(static_cast<std::uint8_t>(y * 255 / height));
            f.rgb.push_back(128);
        }
    return f;
}

// The camera as the test drives it; the window owns the source, the test
// keeps the shared state.
struct CameraState {
    bool present = true;
    bool active = true;
    bool stopped = false;
    std::optional<Frame> next;
};

class FakeCamera : public photo::FrameSource {
  public:
    explicit FakeCamera(std::shared_ptr<CameraState> s) : s_(std::move(s)) {}
    bool start() override { return s_->present; }
    std::optional<Frame> latest() override {
        // Each queued frame is handed out once. A moved-from optional stays engaged, so the reset
        // is what makes the next call return nothing until the test queues again.
        std::optional<Frame> f = std::move(s_->next);
        s_->next.reset();
        return f;
    }
    bool active() const override { return s_->active; }
    // The stop is recorded so tests can check that closing or finishing the window stops the
    // camera.
    void stop() override { s_->stopped = true; }

  private:
    std::shared_ptr<CameraState> s_;
};

class FakeDialog : public photo::FileDialog {
  public:
    std::string answer;
    std::string title;
    std::string filterName;
    std::vector<std::string> patterns;
    std::string startFolder;
    int opened = 0;

    // Every argument is recorded and each opening is counted; the preset answer is returned as the
    // chosen path.
    std::string open(const std::string& t, const std::string& name,
                     const std::vector<std::string>& p, const std::string& start) override {
        ++opened;
        startFolder = start;
        title = t;
        filterName = name;
        patterns = p;
        return answer;
    }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The header of the decoded picture: "P6\n<width> <height>\n255\n".
std::string decodedHeader(const fs::path& jpeg) {
    const std::string command = "djpeg -pnm '" + jpeg.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[64];
    int lines = 0;
    // Only the first two lines are kept, so callers compare the format and size, not the "255"
    // line.
    while (lines < 2 && std::fgets(buffer, sizeof buffer, pipe)) {
        out += buffer;
        ++lines;
    }
    // Drain the rest so djpeg exits cleanly.
    while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
    }
    // pclose waits for djpeg to exit, so no child process outlives the call.
    pclose(pipe);
    return out;
}

class PhotoCaptureWindow : public testing::Test {
  protected:
    void SetUp() override {
        // The QApplication must exist before any widget is built.
        application();
        platform_ = ui::headless::install();
        folder_ = fs::temp_directory_path() /
                  ("photo_capture_" + std::to_string(::getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier run with the same pid and test name are cleared first.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The folder arrives in capitals; the disk has it in lower case.
        photoState() = {"EMP07", UCase(folder_.string()) + "/", ""};
    }
    void TearDown() override {
        // The window is destroyed before the folder goes, so the camera is stopped and nothing is
        // still written there.
        window_.reset();
        fs::remove_all(folder_);
    }

    // Any earlier window is replaced. Passing false gives the window no camera source. The dialog
    // is shared so the test can read what it recorded.
    PhotoCaptureForm& open(bool withCamera = true) {
        window_ = std::make_unique<PhotoCaptureForm>(
            withCamera ? std::make_unique<FakeCamera>(camera_) : nullptr, dialog_);
        return *window_;
    }
    // Controls are found by name through the window's view. Their properties report what they will
    // show, even before the window is shown.
    ui::ControlRef control(const char* name) { return window_->view().control(name); }
    bool visible(const char* name) { return CBool(control(name)->property("Visible")); }
    std::string caption(const char* name) { return CStr(control(name)->property("Caption")); }

    std::shared_ptr<ui::headless::HeadlessPlatform> platform_;
    std::shared_ptr<CameraState> camera_ = std::make_shared<CameraState>();
    std::shared_ptr<FakeDialog> dialog_ = std::make_shared<FakeDialog>();
    std::unique_ptr<PhotoCaptureForm> window_;
    fs::path folder_;
};

TEST_F(PhotoCaptureWindow, OpensWithTheKeyFolderCaptionsAndHints) {
    PhotoCaptureForm& w = open();
    EXPECT_EQ(w.windowTitle().toStdString(), "Cámara Fotográfica");
    EXPECT_EQ(CStr(control("Text1")->property("Text")), "EMP07");
    EXPECT_EQ(caption("Label1"), photoState().folder);
    EXPECT_EQ(caption("Label2"), "");
    struct Case {
        const char* name;
        const char* caption;
        const char* hint;
    };
    for (const Case& c : {
             Case{"Label3", "Imagen en Vivo", ""},
             Case{"Label4", "Imagen Capturada", ""},
             Case{"Frame2", "Comandos ", ""},
             Case{"Option1", "Desde la Web Cam", "Indica que se tomará la Fotografía al Usuario"},
             Case{"Option2", "Desde un Archivo",
                  "Indica que se utilizará una Fotografía existente del Usuario"},
             Case{"CmdFoto", "Tomar Fotografía ...",
                  "Click para adquirir la Fotografía del Usuario"},
             Case{"Command1", "Click", "Toma la Fotografía"},
             Case{"Command2", "Guardar", "Guarda la Fotografía"},
             Case{"Command3", "Limpiar", "Limpia la Ventana"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caption(c.name), c.caption);
        EXPECT_EQ(w.findChild<QWidget*>(c.name)->toolTip().toStdString(), c.hint);
    }
    // Shown only once the window is: the controls report what they will show.
    EXPECT_TRUE(visible("Frame3"));
    EXPECT_FALSE(visible("Image1"));
    EXPECT_FALSE(visible("Command2"));
    EXPECT_FALSE(visible("Command3"));
    // Timer1 polls the camera; the tests call tick() themselves instead of waiting on it.
    EXPECT_EQ(CLng(control("Timer1")->property("Interval")), 1);
    EXPECT_TRUE(CBool(control("Timer1")->property("Enabled")));
}

TEST_F(PhotoCaptureWindow, ScreenReadersNameTheKeyBox) {
    PhotoCaptureForm& w = open();
    // This is the interface a screen reader queries: its name comes from the accessible name, and
    // its value is the box's text.
    QAccessibleInterface* reader =
        QAccessible::queryAccessibleInterface(w.findChild<QWidget*>("Text1"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::EditableText);
    EXPECT_EQ(reader->text(QAccessible::Name), "Clave de la persona");
    EXPECT_EQ(reader->text(QAccessible::Value), "EMP07");
}

TEST_F(PhotoCaptureWindow, TakesSavesAsJpegUnderTheEditedKeyAndCloses) {
    PhotoCaptureForm& w = open();
    // A tick moves the queued frame into the live picture, and click() copies it into Image1,
    // which shows Save and Clear.
    camera_->next = testFrame(64, 48);
    w.tick();
    EXPECT_EQ(w.findChild<QLabel*>("ImageTake")->pixmap().size(), QSize(64, 48));
    w.click();
    EXPECT_TRUE(visible("Image1"));
    EXPECT_TRUE(visible("Command2"));
    EXPECT_TRUE(visible("Command3"));
    EXPECT_EQ(w.findChild<QLabel*>("Image1")->pixmap().size(), QSize(64, 48));

    // The file name follows the key as edited after capture, not the key held in photoState.
    w.findChild<QLineEdit*>("Text1")->setText("EMP08");
    w.guardar();
    const fs::path saved = folder_ / "EMP08.jpg";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(decodedHeader(saved), "P6\n64 48\n");
    EXPECT_EQ(photoState().result, saved.string());
    EXPECT_EQ(caption("Label2"), "Foto Guardada ...");
    EXPECT_TRUE(w.model().finished());
    EXPECT_TRUE(platform_->shown().empty());
    EXPECT_TRUE(camera_->stopped);
}

// No answer is queued, so the platform records the question with an unattended No and the old file
// stays byte for byte.
TEST_F(PhotoCaptureWindow, AReplaceQuestionNobodyAnswersKeepsTheOldPhoto) {
    const fs::path old = folder_ / "EMP07.jpg";
    writeFile(old, "old photo");
    PhotoCaptureForm& w = open();
    camera_->next = testFrame(32, 24);
    w.click();
    w.guardar();
    ASSERT_EQ(platform_->shown().size(), 1u);
    EXPECT_EQ(platform_->shown()[0].unattended, ui::Answer::No);
    EXPECT_EQ(readFile(old), "old photo");
    EXPECT_NE(caption("Label2"), "Foto Guardada ...");
}

// A person is at the window: its question waits for them even where boxes
// count down, and their answer is the one taken.
TEST_F(PhotoCaptureWindow, AReplaceQuestionWaitsForThePersonAtTheWindow) {
    const fs::path old = folder_ / "EMP07.jpg";
    writeFile(old, "old photo");
    // A Qt platform whose boxes count down one second is installed. The test looks at 2.5 s,
    // expects the box still open with no countdown text, then clicks Yes.
    const auto counting = ui::qt::install(std::chrono::seconds(1));
    PhotoCaptureForm& w = open();
    w.show();
    camera_->next = testFrame(32, 24);
    w.click();
    // Looked at well after the box's second would have run out.
    bool stillAsking = false;
    QString countdown = "<no box>";
    // A timer of the test's own: gone with the test if the box never waited.
    QTimer look;
    look.setSingleShot(true);
    // guardar blocks in the modal box, so this single-shot timer fires inside the box's own event
    // loop.
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMessageBox* box = shownBox();
        // If no box appears, the flags keep their defaults and the expectations below fail.
        if (!box) return;
        stillAsking = box->isVisible();
        countdown = box->informativeText();
        box->button(QMessageBox::Yes)->click();
    });
    look.start(std::chrono::milliseconds(2500));
    w.guardar();
    // The headless platform is put back for the rest of the test and for later tests.
    ui::setPlatform(platform_);
    EXPECT_TRUE(stillAsking);
    EXPECT_EQ(countdown, "");
    EXPECT_EQ(decodedHeader(old), "P6\n32 24\n");
    EXPECT_EQ(caption("Label2"), "Foto Guardada ...");
    EXPECT_TRUE(w.model().finished());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PhotoCaptureWindow, ReplaceQuestionKeepsOrReplacesTheOldPhoto) {
    // Each round rewrites the old file, clears the messages and result, and opens a new window
    // that replaces the last one.
    for (const ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        const fs::path old = folder_ / "EMP07.jpg";
        writeFile(old, "old photo");
        platform_->clear();
        photoState().result.clear();
        PhotoCaptureForm& w = open();
        camera_->next = testFrame(32, 24);
        w.click();
        // The queued answer is taken by the next question shown.
        platform_->queueAnswer(answer);
        w.guardar();
        ASSERT_EQ(platform_->shown().size(), 1u);
        const ui::Message& m = platform_->shown()[0];
        EXPECT_EQ(m.text, "Ya se ha tomado una foto para este Usuario, ¿Desea remplazarla?.");
        EXPECT_EQ(m.title, "Precaución");
        EXPECT_EQ(m.buttons, ui::Buttons::YesNo);
        EXPECT_EQ(m.icon, ui::Icon::Information);
        if (answer == ui::Answer::No)
            EXPECT_EQ(readFile(old), "old photo");
        else
            EXPECT_EQ(decodedHeader(old), "P6\n32 24\n");
        // The result names the old path whether the photo was kept or replaced.
        EXPECT_EQ(photoState().result, old.string());
        EXPECT_TRUE(w.model().finished());
    }
}

TEST_F(PhotoCaptureWindow, LimpiarHidesTheCapturedImageAndItsButtons) {
    PhotoCaptureForm& w = open();
    // No frame is queued, so click() captures nothing. limpiar still hides the captured parts and
    // leaves the window open.
    w.click();
    w.limpiar();
    EXPECT_FALSE(visible("Image1"));
    EXPECT_FALSE(visible("Command2"));
    EXPECT_FALSE(visible("Command3"));
    EXPECT_FALSE(w.model().finished());
}

TEST_F(PhotoCaptureWindow, FileChoiceSetsTheResultOrStays) {
    // The mixed-case extension must still be accepted as a picture.
    const fs::path photo = folder_ / "someone.bMp";
    writeFile(photo, "picture");
    struct Case {
        std::string answer;
        std::string result;  // "keep": unchanged
        bool closes;
    };
    for (const Case& c : {
             Case{photo.string(), photo.string(), true},
             Case{"   ", "", true},  // cancelled
             Case{(folder_ / "missing.jpg").string(), "keep", false},
         }) {
        SCOPED_TRACE(c.answer);
        photoState().result = "before";
        dialog_->answer = c.answer;
        PhotoCaptureForm& w = open(false);
        // Option2 is the file choice; tomarFotografia then opens the dialog.
        w.findChild<QRadioButton*>("Option2")->setChecked(true);
        w.tomarFotografia();
        EXPECT_EQ(dialog_->title, "Busca la Fotografía del Usuario");
        EXPECT_EQ(dialog_->filterName, "Fotografías");
        EXPECT_EQ(dialog_->patterns, (std::vector<std::string>{"*.Jpg", "*.Bmp"}));
        // equivalent compares the files on disk, so the capitals and the trailing separator in
        // photoState's folder don't matter, but the start folder must exist.
        EXPECT_TRUE(fs::equivalent(dialog_->startFolder, folder_));
        EXPECT_EQ(photoState().result, c.result == "keep" ? "before" : c.result);
        EXPECT_EQ(w.model().finished(), c.closes);
    }
    // Qt's dialog gets the patterns in any case.
    EXPECT_EQ(qt::caseFreeFilter("Fotografías", photo::filterPatterns()).toStdString(),
              "Fotografías (*.[Jj][Pp][Gg] *.[Bb][Mm][Pp])");
}

TEST_F(PhotoCaptureWindow, WebcamChoiceFindsAnExistingPhotoAndTheCloseBoxKeepsIt) {
    // A folder without its separator still finds FOLDER/EMP07.Jpg.
    photoState().folder = UCase(folder_.string());
    // The file on disk is lower case; the result must be its real path.
    writeFile(folder_ / "emp07.jpg", "existing");
    PhotoCaptureForm& w = open();
    w.findChild<QRadioButton*>("Option1")->setChecked(true);
    w.tomarFotografia();
    EXPECT_FALSE(visible("Frame3"));
    EXPECT_FALSE(w.model().finished());
    EXPECT_EQ(photoState().result, (folder_ / "emp07.jpg").string());
    // Closing stops the camera and keeps the result found before.
    w.close();
    EXPECT_TRUE(camera_->stopped);
    EXPECT_EQ(photoState().result, (folder_ / "emp07.jpg").string());
}

TEST_F(PhotoCaptureWindow, NoOptionChosenShowsTheSelectionError) {
    PhotoCaptureForm& w = open();
    // With no option checked, an error is shown and the dialog is never opened.
    w.tomarFotografia();
    ASSERT_EQ(platform_->shown().size(), 1u);
    EXPECT_EQ(platform_->shown()[0].text,
              "Indique el modo de obtener la Fotografía, por favor, Gracias...");
    EXPECT_EQ(platform_->shown()[0].title, "ERROR DE SELECCIÓN");
    EXPECT_EQ(platform_->shown()[0].icon, ui::Icon::Information);
    EXPECT_TRUE(visible("Frame3"));
    EXPECT_FALSE(w.model().finished());
    EXPECT_EQ(dialog_->opened, 0);
}

TEST_F(PhotoCaptureWindow, FailedWriteSaysSoAndStaysOpen) {
    // The folder doesn't exist, so the write fails and the result must stay "before".
    photoState().folder = folder_.string() + "/no/such/folder/";
    photoState().result = "before";
    PhotoCaptureForm& w = open();
    camera_->next = testFrame(16, 16);
    w.click();
    w.guardar();
    ASSERT_EQ(platform_->shown().size(), 1u);
    EXPECT_NE(platform_->shown()[0].text.find("No se pudo guardar"), std::string::npos);
    EXPECT_FALSE(w.model().finished());
    EXPECT_EQ(photoState().result, "before");
    EXPECT_NE(caption("Label2"), "Foto Guardada ...");
}

TEST_F(PhotoCaptureWindow, MissingOrVanishingCameraLeavesTheWindowWorking) {
    // No camera is found on opening, so Label2 says so and cameraActive is false.
    camera_->present = false;
    PhotoCaptureForm& w = open();
    EXPECT_EQ(caption("Label2"), "No se encontró ninguna cámara");
    EXPECT_FALSE(w.model().cameraActive());

    // A fresh state is made because the first window's FakeCamera still holds the old one.
    camera_ = std::make_shared<CameraState>();
    PhotoCaptureForm& again = open();
    camera_->next = testFrame(8, 8);
    again.tick();
    // When the next tick finds the camera inactive, Label2 reports it and the live picture is
    // cleared.
    camera_->active = false;
    again.tick();
    EXPECT_EQ(caption("Label2"), "Se perdió la conexión con la cámara");
    EXPECT_TRUE(again.findChild<QLabel*>("ImageTake")->pixmap().isNull());
    // Nothing captured: saving says so and the window stays.
    again.click();
    again.guardar();
    EXPECT_FALSE(again.model().finished());
    EXPECT_FALSE(fs::exists(folder_ / "EMP07.jpg"));
}

// What a person can press: the camera choice and "Click" only with a camera,
// "Guardar" only with a captured picture; a file can always be chosen.
TEST_F(PhotoCaptureWindow, TheButtonsFollowTheCameraAndThePicture) {
    // The widget and its control's Enabled property must agree; the widget's state is returned.
    const auto enabled = [this](const char* name) {
        const bool widget = window_->findChild<QWidget*>(name)->isEnabled();
        EXPECT_EQ(CBool(control(name)->property("Enabled")), widget) << name;
        return widget;
    };
    struct Case {
        const char* what;
        bool present;    // a camera found on opening
        bool frame;      // a frame arrived before "Click"
        bool lostAfter;  // the camera went away after "Click"
        bool camera;     // the camera choice and "Click" enabled at the end
        bool guardar;    // "Guardar" enabled after "Click"
    };
    for (const Case& c : {
             Case{"no camera", false, false, false, false, false},
             Case{"camera, nothing captured yet", true, false, false, true, false},
             Case{"camera, a frame captured", true, true, false, true, true},
             Case{"camera lost after a capture", true, true, true, false, true},
         }) {
        SCOPED_TRACE(c.what);
        // A new state per case keeps a camera lost in one case from carrying over.
        camera_ = std::make_shared<CameraState>();
        camera_->present = c.present;
        PhotoCaptureForm& w = open();
        EXPECT_EQ(enabled("Command1"), c.present);
        EXPECT_EQ(enabled("Option1"), c.present);
        if (c.frame) camera_->next = testFrame(8, 8);
        w.click();
        if (c.lostAfter) {
            camera_->active = false;
            // This tick is where the window notices that the camera is gone.
            w.tick();
        }
        EXPECT_EQ(enabled("Command1"), c.camera);
        EXPECT_EQ(enabled("Option1"), c.camera);
        EXPECT_TRUE(visible("Command2"));
        EXPECT_EQ(enabled("Command2"), c.guardar);
        EXPECT_TRUE(enabled("Option2"));
        EXPECT_TRUE(enabled("CmdFoto"));
    }
}

// The camera choice made before the camera went away no longer counts.
TEST_F(PhotoCaptureWindow, ACameraLostAfterItsChoiceAsksForAnotherChoice) {
    PhotoCaptureForm& w = open();
    w.findChild<QRadioButton*>("Option1")->setChecked(true);
    camera_->active = false;
    w.tick();
    // Option1 is still checked, but with the camera gone the choice is rejected.
    w.tomarFotografia();
    ASSERT_EQ(platform_->shown().size(), 1u);
    EXPECT_EQ(platform_->shown()[0].title, "ERROR DE SELECCIÓN");
    EXPECT_TRUE(visible("Frame3"));
    EXPECT_FALSE(w.model().finished());
}

TEST_F(PhotoCaptureWindow, OpensModallyAndReturnsWithTheChosenFile) {
    const fs::path photo = folder_ / "chosen.jpg";
    writeFile(photo, "picture");
    dialog_->answer = photo.string();
    // setDevices returns the devices it replaces, which are restored after the call. The factory
    // builds a new FakeCamera for each window.
    const photo::Devices previous =
        photo::setDevices({[this] { return std::make_unique<FakeCamera>(camera_); }, dialog_});
    // The operator's part, once the window is up.
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = dynamic_cast<PhotoCaptureForm*>(top); w && w->isVisible()) {
                w->findChild<QRadioButton*>("Option2")->setChecked(true);
                w->findChild<QPushButton*>("CmdFoto")->click();
            }
        }
    });
    // This blocks until the window finishes.
    openPhotoCapture();
    photo::setDevices(previous);
    EXPECT_EQ(photoState().result, photo.string());
    EXPECT_TRUE(camera_->stopped);
    // No capture window may remain once openPhotoCapture returns.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<PhotoCaptureForm*>(top), nullptr);
}

TEST(PhotoCaptureHeadless, BuildsTheWindowModelAndReturnsAtOnce) {
    auto platform = ui::headless::install();
    // No window session: nobody registered a way to show the window.
    const PhotoCaptureOpener previous = setPhotoCaptureOpener(nullptr);
    photoState() = {"EMP07", "/NO/SUCH/FOTOS/", ""};
    openPhotoCapture();
    // The previous opener is restored for later tests.
    setPhotoCaptureOpener(previous);
    const ui::WindowRef w = headlessPhotoCaptureWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(CStr(w->property("Caption")), "Cámara Fotográfica");
    EXPECT_EQ(CStr(w->control("Text1")->property("Text")), "EMP07");
    EXPECT_EQ(CStr(w->control("Label1")->property("Caption")), "/NO/SUCH/FOTOS/");
    EXPECT_EQ(CStr(w->control("CmdFoto")->property("ToolTipText")),
              "Click para adquirir la Fotografía del Usuario");
    EXPECT_FALSE(CBool(w->control("Command2")->property("Visible")));
    EXPECT_EQ(photoState().result, "");
}

}  // namespace
}  // namespace corwin::toolbox
