// The real video output and player, created through the registry, on a short
// video the test makes with GStreamer's test source; no sound device is used.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSlider>
#include <QVideoWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/video/frm_display.h"
#include "media/video/video.h"
#include "runtime/convert.h"
#include "runtime/vb_error.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/test_support.h"
#include "ui/headless.h"
#include "ui/qt/qt_window.h"

namespace corwin::media {
namespace {

namespace fs = std::filesystem;

// Only one QApplication may exist, so an existing one is reused. Otherwise one is made and never
// destroyed.
QApplication& application() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    static int argc = 1;
    static char name[] = "test_video";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

Variant L(std::int32_t v) {
    return Variant(v);
}

// The arguments are copied into the call, so by-reference results are lost. Steps that need them
// call com::invokeAt on a named vector instead.
Variant at(com::Dispatch& object, std::size_t position, std::vector<Variant> args = {}) {
    return com::invokeAt(object, position, args);
}

// A step that succeeds gives 0, so a test can compare the result with an expected error number or
// with success.
int errorOf(const std::function<void()>& step) {
    const auto failure = failureOf(step);
    return failure ? failure->number() : 0;
}

class VideoEngine : public ::testing::Test {
  protected:
    // The audio setting is overwritten before anything creates the player, so no sound device is
    // opened.
    static void SetUpTestSuite() {
        ::setenv("CORWIN_AUDIO_OUTPUT", "none", 1);
        application();
        folder_ = fs::temp_directory_path() / ("corwin_video_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // One second at 30 frames a second, 160 x 120, in AVI; and a file
        // that only pretends to be a video.
        const std::string command =
            "gst-launch-1.0 -q videotestsrc num-buffers=30 ! "
            "video/x-raw,width=160,height=120,framerate=30/1 ! jpegenc ! avimux ! filesink "
            "location=" +
            (folder_ / "clip.avi").string() + " >/dev/null 2>&1";
        // If gst-launch fails, the && skips file_size, which could throw for a missing file. made_
        // stays false and every test is skipped.
        made_ = std::system(command.c_str()) == 0 && fs::file_size(folder_ / "clip.avi") > 0;
        // bad.avi starts like a RIFF file but holds no video, and is the corrupt-file case.
        std::FILE* bad = std::fopen((folder_ / "bad.avi").c_str(), "wb");
        std::fputs("RIFF this is not a video at all", bad);
        std::fclose(bad);
    }
    // remove_all also removes the FIFO a test leaves in the folder.
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    // The skip happens per test, because the suite setup cannot skip on its own.
    void SetUp() override {
        if (!made_)
            GTEST_SKIP() << "gst-launch-1.0 with videotestsrc, jpegenc and avimux is needed "
                            "to make the sample video";
    }

    static std::string clip() { return (folder_ / "clip.avi").string(); }

    static inline fs::path folder_;
    static inline bool made_ = false;
};

TEST_F(VideoEngine, ThePlayerOpensPlaysMeasuresSeeksAndCloses) {
    ui::headless::HeadlessWindow window("FrmDisplay");
    const Variant h = L(window.handle());
    const auto output = com::createObject(video::kOutputClassId);
    const auto player = com::createObject(video::kPlayerClassId);

    // Nine arguments go to the output's member 1, and the last one comes back as 0. That is why
    // the vector is passed directly rather than through at().
    std::vector<Variant> prepare{h, L(320), L(240), L(32), L(-1), L(-1), L(0), L(60), L(5)};
    com::invokeAt(*output, 1, prepare);
    EXPECT_EQ(prepare[8], L(0));
    // Member 13 with -1 answers 0 while no video is open.
    EXPECT_EQ(at(*player, 13, {L(-1)}), L(0));  // nothing open yet

    at(*player, 1, {h});
    const std::int32_t handle = CLng(at(*player, 4, {Variant(clip())}));
    EXPECT_GT(handle, 0);
    std::vector<Variant> size{L(handle), L(0), L(0)};
    // Member 19 writes the frame size into its by-reference arguments 1 and 2, giving the 160 ×
    // 120 the pipeline made.
    com::invokeAt(*player, 19, size);
    EXPECT_EQ(size[1], L(160));
    EXPECT_EQ(size[2], L(120));
    // The clip is 30 frames at 30 a second, one second long, so the length is only checked to lie
    // loosely around 1000.
    const std::int32_t length = CLng(at(*player, 13, {L(-1)}));
    EXPECT_GT(length, 500);
    EXPECT_LT(length, 2000);
    EXPECT_EQ(at(*player, 13, {L(handle)}), L(length));

    // Member 15 stores 40 and member 11 returns it. Member 17 is the seek, and afterwards member
    // 12's position must lie within the length.
    at(*player, 5, {L(handle), L(0), L(0), L(0), L(0), L(-1)});
    at(*player, 15, {L(40)});
    EXPECT_EQ(at(*player, 11), L(40));
    at(*player, 17, {L(length / 2)});
    const std::int32_t position = CLng(at(*player, 12));
    EXPECT_GE(position, 0);
    EXPECT_LE(position, length);

    // Member 18 closes the handle and member 16 then reports 0. A second close of the same handle
    // raises InvalidProcedureCall.
    at(*player, 18, {L(handle)});
    EXPECT_EQ(at(*player, 16), L(0));
    EXPECT_EQ(errorOf([&] { at(*player, 18, {L(handle)}); }), err::InvalidProcedureCall);
    at(*player, 2);
    at(*output, 3);
    // Releasing the output a second time must not fail.
    at(*output, 3);  // nothing left to release
}

TEST_F(VideoEngine, BadInputIsAnErrorOfTheCall) {
    const auto player = com::createObject(video::kPlayerClassId);
    const auto output = com::createObject(video::kOutputClassId);
    struct Case {
        const char* what;
        std::function<void()> step;
        int number;
    };
    const Case cases[] = {
        {"missing file", [&] { at(*player, 4, {Variant((folder_ / "none.avi").string())}); },
         err::FileNotFound},
        {"corrupt file", [&] { at(*player, 4, {Variant((folder_ / "bad.avi").string())}); },
         err::InvalidProcedureCall},
        // Found whatever the case of its name, so it is read and refused as a video.
        {"corrupt file named in capitals",
         [&] { at(*player, 4, {Variant((folder_ / "BAD.AVI").string())}); },
         err::InvalidProcedureCall},
        {"unknown handle", [&] { at(*player, 13, {L(987654)}); }, err::InvalidProcedureCall},
        {"unknown window", [&] { at(*player, 1, {L(-7)}); }, err::InvalidProcedureCall},
        {"output on an unknown window",
         [&] {
             // The same nine arguments as a valid prepare, but with a window handle no window has.
             std::vector<Variant> a{L(-7), L(320), L(240), L(32), L(-1), L(-1), L(0), L(60), L(0)};
             com::invokeAt(*output, 1, a);
         },
         err::InvalidProcedureCall},
        {"seek with nothing open", [&] { at(*player, 17, {L(10)}); }, err::InvalidProcedureCall},
    };
    // After each failing step, member 16 still reports 0.
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.step), c.number) << c.what;
    EXPECT_EQ(at(*player, 16), L(0));

    // A FIFO in a video's place is refused at once, never handed to the player.
    const test_support::FifoGuard fifo(folder_ / "fifo.avi");
    EXPECT_EQ(test_support::descriptionOf([&] { at(*player, 4, {Variant(fifo.path().string())}); },
                                          err::InvalidProcedureCall),
              "El archivo de video no es un archivo común: " + fifo.path().string());
    EXPECT_EQ(at(*player, 16), L(0));
}

// Video itself over the registered components, in the Qt form on the
// offscreen platform.
TEST_F(VideoEngine, VideoPlaysInItsQtWindowAndFinReleasesEverything) {
    // The display for this thread creates real components through the registry and a Qt window. It
    // is reset at the end so later tests do not inherit it.
    video::resetThreadDisplay([](std::string_view id) { return com::createObject(id); },
                              &video::makeWindow);
    Video video;
    video.play(folder_.string() + "/", "clip.avi");
    video::Display& display = video::threadDisplay();
    auto* window = dynamic_cast<ui::qt::QtWindow*>(display.window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CStr(window->property("Caption")), "clip.avi");
    EXPECT_TRUE(window->widget()->isVisible());
    EXPECT_NE(window->widget()->findChild<QVideoWidget*>(), nullptr);
    EXPECT_EQ(display.width(), 160);
    EXPECT_EQ(display.height(), 120);
    // Slider1's Max is set from the video's length, so it is positive once the clip is open.
    EXPECT_GT(CLng(window->control("Slider1")->property("Max")), 0);
    // A click in the position slider's groove moves a tenth of the video.
    const auto* slider = window->widget()->findChild<QSlider*>("Slider1");
    EXPECT_NE(slider, nullptr);
    if (slider) {
        EXPECT_EQ(slider->pageStep(), slider->maximum() / 10);
    }
    // Pending Qt events run before the window is finalised.
    QCoreApplication::processEvents();

    // finalizar drops the window and the player; Video_Close afterwards has only the output left
    // to release.
    display.finalizar();
    EXPECT_EQ(display.window(), nullptr);
    EXPECT_FALSE(display.hasPlayer());
    video.Video_Close();
    video::resetThreadDisplay(nullptr, nullptr);
}

}  // namespace
}  // namespace corwin::media
