// Screen capture: the file it writes, its name, and the cases in which it
// quietly writes nothing.

#include "media/capture/capture_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "imaging/jpeg/cjpeg.h"
#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "tests/jpeg/jpeg_test_support.h"
#include "tests/support/test_support.h"

namespace corwin::media {
namespace {

namespace fs = std::filesystem;
namespace jt = corwin::media::testing;

// A screen of a given size whose picture can change between grabs.
class FakeScreen : public ScreenSource {
  public:
    // A fixed-size source; each grab builds the same photo-like picture afresh, so two grabs match
    // unless shade is set in between.
    FakeScreen(std::int32_t w, std::int32_t h) : w_(w), h_(h) {}
    std::unique_ptr<ScreenPicture> grab() override {
        // Setting gone makes grab return no picture, which the capture tests use to check that
        // Shoot then writes no file.
        if (gone) return nullptr;
        auto pic = jt::photoLike(w_, h_);
        // Halving every byte darkens the picture, so a file written from it would differ from one
        // written before.
        if (shade)
            for (auto& b : pic.pixels) b = static_cast<std::uint8_t>(b / 2);
        return std::make_unique<ScreenPicture>(std::move(pic.pixels), w_, h_);
    }
    bool shade = false;
    bool gone = false;

  private:
    std::int32_t w_, h_;
};

struct FrameHeader {
    int width = 0, height = 0, components = 0;
    std::vector<int> factors;  // H * 16 + V per component
};

// Scans for the JPEG baseline start-of-frame marker FF C0. After the marker come two length bytes
// and one precision byte, so height sits at offsets 5 and 6 and width at 7 and 8, big-endian, and
// the component count at 9. Each component then takes three bytes (id, sampling, table), which
// puts its sampling byte at 11 + 3c. All fields stay zero when no marker is found.
FrameHeader frameHeaderOf(const std::vector<std::uint8_t>& jpg) {
    FrameHeader f;
    for (size_t i = 0; i + 10 < jpg.size(); ++i) {
        if (jpg[i] != 0xFF || jpg[i + 1] != 0xC0) continue;
        f.height = jpg[i + 5] * 256 + jpg[i + 6];
        f.width = jpg[i + 7] * 256 + jpg[i + 8];
        f.components = jpg[i + 9];
        for (int c = 0; c < f.components; ++c) f.factors.push_back(jpg[i + 11 + 3 * c]);
        break;
    }
    return f;
}

class CaptureScreen : public ::testing::Test {
  protected:
    // Points the install root at a fresh temporary folder and pins the clock, so the capture's
    // file name is known in advance; the seconds of the pinned time do not appear in that name.
    void SetUp() override {
        setInstallRoot(root_.path());
        fs::create_directories(root_ / "Log");
        setFixedNow(makeDate({2013, 4, 15, 9, 5, 30}));
    }
    // Undoes both SetUp changes so that later tests see the real clock and the default root.
    void TearDown() override {
        setFixedNow(std::nullopt);
        setInstallRoot(kDefaultInstallRoot);
    }
    fs::path capture() const { return root_ / "Log" / "CError_20130415_0905.Jpg"; }

    test_support::TempFolder root_{"capture"};
};

TEST_F(CaptureScreen, WritesTheWholeScreenAsAColourPictureNamedAfterTheMinute) {
    auto screen = std::make_shared<FakeScreen>(1366, 768);
    Capture_Screen(screen).Shoot();
    ASSERT_TRUE(fs::exists(capture()));
    const auto bytes = jt::readBytes(capture());
    const FrameHeader f = frameHeaderOf(bytes);
    EXPECT_EQ(f.width, 1366);
    EXPECT_EQ(f.height, 768);
    EXPECT_EQ(f.components, 3);
    // The luma component is sampled 2 x 2 and both chroma components 1 x 1, that is, 4:2:0
    // subsampling.
    EXPECT_EQ(f.factors, (std::vector<int>{0x22, 0x11, 0x11}));
    // The encoder's default comment travels in the file.
    const std::string text(bytes.begin(), bytes.end());
    // Only the first 20 characters of the comment are searched for in the raw bytes.
    EXPECT_NE(text.find(cJpeg::DefaultComment().substr(0, 20)), std::string::npos);
}

TEST_F(CaptureScreen, ASecondShotInTheSameMinuteKeepsTheFirstPicture) {
    auto screen = std::make_shared<FakeScreen>(64, 48);
    Capture_Screen(screen).Shoot();
    const auto first = jt::readBytes(capture());
    // The second shot would write a darker picture; equal bytes show that the existing file was
    // left untouched.
    screen->shade = true;
    Capture_Screen(screen).Shoot();
    EXPECT_EQ(jt::readBytes(capture()), first);
}

TEST_F(CaptureScreen, WritesNothingAndReportsNothingWhenItCannot) {
    auto screen = std::make_shared<FakeScreen>(64, 48);
    // With the Log folder gone, Shoot must neither throw nor make the folder again.
    fs::remove_all(root_ / "Log");
    EXPECT_NO_THROW(Capture_Screen(screen).Shoot());
    EXPECT_FALSE(fs::exists(root_ / "Log"));  // the folder is never created

    fs::create_directories(root_ / "Log");
    screen->gone = true;
    EXPECT_NO_THROW(Capture_Screen(screen).Shoot());
    EXPECT_TRUE(fs::is_empty(root_ / "Log"));
}

// The real screen, on the X server the test run provides.
TEST_F(CaptureScreen, TheRealScreenDecodesWithTheReferenceDecoder) {
    const char* display = std::getenv("CORWIN_TEST_DISPLAY");
    // Without a display named in the environment the test is skipped rather than failed.
    if (!display || !*display) GTEST_SKIP() << "no X server for the screen (CORWIN_TEST_DISPLAY)";
    ::setenv("DISPLAY", display, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // With no source given, the capture reads the real screen through the Qt xcb platform set
    // above.
    Capture_Screen().Shoot();
    ASSERT_TRUE(fs::exists(capture()));
    const auto result =
        jt::run({"/usr/bin/djpeg", "-outfile", (root_ / "screen.ppm").string(), capture().string()},
                root_.path());
    // An exit status of 0 with nothing on stderr means djpeg decoded the file without warnings.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const FrameHeader f = frameHeaderOf(jt::readBytes(capture()));
    // The real screen's size is not known here, so only a positive width is required.
    EXPECT_GT(f.width, 0);
    EXPECT_EQ(f.components, 3);
}

}  // namespace
}  // namespace corwin::media
