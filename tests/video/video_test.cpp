// Video and FrmDisplay over fake components that record every call by
// interface position, on the headless window.

#include "media/video/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"
#include "ui/headless.h"

namespace corwin::media {
namespace {

using video::Display;

// who is the fake's name ("output", "player1", …) and position is the 1-based member position.
// args holds the arguments passed, with trailing empty ones dropped.
struct Call {
    std::string who;
    std::size_t position;
    std::vector<Variant> args;
};
using Log = std::vector<Call>;
using Behaviour = std::function<Variant(std::vector<Variant>&)>;

Variant L(std::int32_t v) {
    return Variant(v);
}

// A component with `count` members; each records its call and answers as
// told. Every parameter is optional and by reference, so the fake takes what
// the caller passes and can hand back by-reference results.
class Fake : public com::Dispatch {
  public:
    // Each of the count members is named OpN and takes nine optional by-reference Variants. A
    // member without behaviour returns an empty Variant.
    Fake(std::string who, std::shared_ptr<Log> log, std::size_t count,
         std::map<std::size_t, Behaviour> behaviour) {
        for (std::size_t p = 1; p <= count; ++p) {
            std::vector<com::Param> params;
            for (int i = 0; i < 9; ++i)
                params.push_back(com::optRef(("A" + std::to_string(i)).c_str(), VarType::Variant));
            const auto it = behaviour.find(p);
            Behaviour answer = it == behaviour.end() ? Behaviour{} : it->second;
            table_.add(com::method(("Op" + std::to_string(p)).c_str(), params, VarType::Variant,
                                   [=](com::Dispatch&, std::vector<Variant>& a) {
                                       // The log gets a trimmed copy, so a call passing one
                                       // argument is logged with one argument, not nine.
                                       std::vector<Variant> passed = a;
                                       while (!passed.empty() && passed.back().isEmpty())
                                           passed.pop_back();
                                       log->push_back({who, p, passed});
                                       // The behaviour gets the live arguments, so it can write
                                       // by-reference results such as the frame size.
                                       return answer ? answer(a) : Variant();
                                   }));
        }
    }
    const com::MemberTable& memberTable() const override { return table_; }

  private:
    com::MemberTable table_;
};

class VideoLogic : public ::testing::Test {
  protected:
    // Each test gets a fresh headless window and a factory: the output fake has 3 members and the
    // player fake 19. Any other class id raises CantCreateObject, and each player created is
    // numbered player1, player2, ….
    void SetUp() override {
        ui::headless::install();
        video::resetThreadDisplay(
            [this](std::string_view classId) -> std::shared_ptr<com::Dispatch> {
                if (classId == video::kOutputClassId)
                    return std::make_shared<Fake>("output", log_, 3,
                                                  std::map<std::size_t, Behaviour>{});
                if (classId != video::kPlayerClassId) raise(err::CantCreateObject);
                ++players_;
                return std::make_shared<Fake>("player" + std::to_string(players_), log_, 19,
                                              playerBehaviour());
            },
            &video::makeHeadlessWindow);
    }
    // Resetting drops the factory that captures this fixture, so no later test calls into a
    // destroyed object.
    void TearDown() override { video::resetThreadDisplay(nullptr, nullptr); }

    // Open answers handle 7 unless openError_ is set. With filesMustExist_ set, a missing name
    // raises FileNotFound. Both messages carry the path the player was given.
    std::map<std::size_t, Behaviour> playerBehaviour() {
        return {
            {video::player::kOpen,
             [this](std::vector<Variant>& a) {
                 if (openError_) raise(openError_, "refused: " + a[0].asString());
                 // As the real player: a name it cannot open as given is not there.
                 if (filesMustExist_ && !fileExists(a[0].asString()))
                     raise(err::FileNotFound, "missing: " + a[0].asString());
                 return L(7);
             }},
            {video::player::kFrameSize,
             [this](std::vector<Variant>& a) {
                 a[1] = L(frameWidth_);
                 a[2] = L(frameHeight_);
                 return Variant();
             }},
            {video::player::kLabelValue, [](std::vector<Variant>&) { return L(100); }},
            {video::player::kLength, [this](std::vector<Variant>&) { return L(length_); }},
        };
    }

    Display& display() { return video::threadDisplay(); }
    ui::Control& control(const char* name) { return *display().window()->control(name); }
    double twips(ui::Control& c, const char* property) { return CDbl(c.property(property)); }

    // The fakes and the fixture share one log, which outlives whichever side is destroyed first.
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    int players_ = 0;
    int openError_ = 0;
    bool filesMustExist_ = false;
    // The defaults give Slider1 a Max of 5000 and a 640 × 480 frame.
    std::int32_t length_ = 5000;
    std::int32_t frameWidth_ = 640;
    std::int32_t frameHeight_ = 480;
    Video video_;
};

// The size is asserted first so the loop never indexes past either vector.
void expectCalls(const Log& log, const std::vector<Call>& expected) {
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(log[i].who, expected[i].who);
        EXPECT_EQ(log[i].position, expected[i].position);
        EXPECT_EQ(log[i].args, expected[i].args);
    }
}

TEST_F(VideoLogic, VideoLoadsPreparesOpensSizesAndPlaysInOrder) {
    // Folder and name are joined with backslashes turned into slashes, so the player is asked for
    // "C:/Videos/intro.avi".
    video_.play("C:\\Videos\\", "intro.avi");
    ui::Window& window = *display().window();
    const Variant h = L(window.handle());
    expectCalls(*log_,
                {
                    {"player1", 13, {L(-1)}},  // Label3 on load
                    {"output", 1, {h, L(320), L(240), L(32), L(-1), L(-1), L(0), L(60), L(0)}},
                    {"player1", 1, {h}},
                    {"player1", 4, {Variant("C:/Videos/intro.avi")}},
                    {"player1", 19, {L(7), L(0), L(0)}},
                    {"player1", 11, {}},
                    {"player1", 5, {L(7), L(0), L(0), L(0), L(0), L(-1)}},
                    {"player1", 13, {L(-1)}},
                });
    EXPECT_EQ(CStr(window.property("Caption")), "intro.avi");
    // Label3 shows the 100 the player's label member answers, and Slider1 spans 0 to length_.
    EXPECT_EQ(CStr(control("Label3").property("Caption")), "100");
    EXPECT_EQ(CLng(control("Slider1").property("Min")), 0);
    EXPECT_EQ(CLng(control("Slider1").property("Max")), 5000);
    EXPECT_TRUE(CBool(window.property("Visible")));
    for (const char* timer : {"Timer1", "Timer2", "Timer3"}) {
        EXPECT_FALSE(CBool(control(timer).property("Enabled"))) << timer;
        EXPECT_EQ(CLng(control(timer).property("Interval")), 500) << timer;
    }
    // The display keeps the handle 7 that the player's open returned.
    EXPECT_EQ(display().handle(), 7);
}

TEST_F(VideoLogic, WindowSizesFollowTheFrameSize) {
    struct Case {
        std::int32_t w, h;
        double width, height, frameTop, frameWidth, slider1Width, buttonLeft;
    };
    // The button is 975 twips wide.
    const Case cases[] = {
        {640, 480, 9630, 7780, 7700, 9390, 8160, 8330},
        {320, 240, 4830, 3940, 4100, 4590, 3360, 3530},
        {176, 144, 2670, 2404, 2660, 2430, 1200, 1370},
    };
    // All three sizes play on the same Video in turn, so the window is resized both larger and
    // smaller.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        frameWidth_ = c.w;
        frameHeight_ = c.h;
        video_.play("/videos/", "clip.avi");
        ui::Window& window = *display().window();
        EXPECT_EQ(CDbl(window.property("Width")), c.width);
        EXPECT_EQ(CDbl(window.property("Height")), c.height);
        EXPECT_EQ(twips(control("Frame1"), "Left"), 0);
        EXPECT_EQ(twips(control("Frame1"), "Top"), c.frameTop);
        EXPECT_EQ(twips(control("Frame1"), "Width"), c.frameWidth);
        EXPECT_EQ(twips(control("Slider1"), "Width"), c.slider1Width);
        EXPECT_EQ(twips(control("CmdFinalizar"), "Left"), c.buttonLeft);
    }
}

TEST_F(VideoLogic, TheWindowBeforeAVideoIsTitledVideos) {
    // Open fails after the window is loaded, so it stays hidden with its initial caption and
    // button text.
    openError_ = err::FileNotFound;
    EXPECT_THROW(video_.play("C:\\Videos\\", "missing.avi"), VbError);
    ASSERT_NE(display().window(), nullptr);
    EXPECT_EQ(CStr(display().window()->property("Caption")), "Videos");
    EXPECT_FALSE(CBool(display().window()->property("Visible")));
    EXPECT_EQ(CStr(control("CmdFinalizar").property("Caption")), "Fin.");
}

TEST_F(VideoLogic, SlidersSeekAndApplyTheSetting) {
    video_.play("/videos/", "clip.avi");
    // Clearing the log leaves only the calls the two slider clicks make: a seek to Slider1's value
    // and member 15 with Slider2's value.
    log_->clear();
    control("Slider1").setProperty("Value", L(1234));
    display().slider1Click();
    control("Slider2").setProperty("Value", L(40));
    display().slider2Click();
    expectCalls(*log_, {{"player1", 17, {L(1234)}}, {"player1", 15, {L(40)}}});
}

// A click in Slider1's groove moves a tenth of the video, once its length is known.
TEST_F(VideoLogic, ThePositionSlidersPageStepIsATenthOfTheVideo) {
    // LargeChange is a tenth of the length, yet a 7-long video still gives 1, not 0.
    const struct { std::int32_t length, largeChange; } cases[] = {{4000, 400}, {5000, 500}, {7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        length_ = c.length;
        video_.play("/videos/", "clip.avi");
        EXPECT_EQ(CLng(control("Slider1").property("Max")), c.length);
        EXPECT_EQ(CLng(control("Slider1").property("LargeChange")), c.largeChange);
    }
}

// Video names are found whatever their case, as sound names are.
TEST_F(VideoLogic, NamesAreFoundWhateverTheirCase) {
    const test_support::TempFolder dir("videos");
    // The file on disk is in capitals. Every spelling must reach open as that exact path, and a
    // name with no file gives 53.
    const std::string file = dir.file("INTRO.AVI", "RIFF").string();
    const std::string folder = dir.path().string() + "/";
    filesMustExist_ = true;
    const struct {
        const char* asked;
        int error;
    } cases[] = {{"INTRO.AVI", 0}, {"intro.avi", 0}, {"Intro.Avi", 0}, {"outro.avi", 53}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        log_->clear();
        EXPECT_EQ(test_support::errorOf([&] { video_.play(folder, c.asked); }), c.error);
        if (c.error != 0) continue;
        const auto open = std::find_if(log_->begin(), log_->end(), [](const Call& call) {
            return call.position == video::player::kOpen;
        });
        ASSERT_NE(open, log_->end());
        EXPECT_EQ(open->args, std::vector<Variant>{Variant(file)});
    }
}

TEST_F(VideoLogic, FinClosesTheWindowAndReleasesThenVideoCloseReleasesTheOutputAgain) {
    video_.play("/videos/", "clip.avi");
    log_->clear();
    display().finalizar();
    // Fin releases the output, closes handle 7 and releases the player, in that order. A later
    // Video_Close again releases only the output.
    expectCalls(*log_, {{"output", 3, {}}, {"player1", 18, {L(7)}}, {"player1", 2, {}}});
    EXPECT_EQ(display().window(), nullptr);
    EXPECT_FALSE(display().hasPlayer());

    log_->clear();
    video_.Video_Close();
    expectCalls(*log_, {{"output", 3, {}}});

    // The next Video loads the window again with a new player.
    log_->clear();
    video_.play("/videos/", "other.avi");
    ASSERT_FALSE(log_->empty());
    EXPECT_EQ(log_->front().who, "player2");
    // The next play loads the window again, so its first call is member 13 on a new player2.
    EXPECT_EQ(log_->front().position, 13u);
    EXPECT_EQ(players_, 2);
}

TEST_F(VideoLogic, VideoCloseReleasesInOrderAndLeavesTheWindowOpen) {
    video_.play("/videos/", "clip.avi");
    log_->clear();
    video_.Video_Close();
    // Video_Close makes the same three calls as Fin but keeps the window loaded and visible.
    expectCalls(*log_, {{"output", 3, {}}, {"player1", 18, {L(7)}}, {"player1", 2, {}}});
    ASSERT_NE(display().window(), nullptr);
    EXPECT_TRUE(CBool(display().window()->property("Visible")));
    EXPECT_FALSE(display().hasPlayer());

    log_->clear();
    video_.Video_Close();
    expectCalls(*log_, {{"output", 3, {}}});
}

TEST_F(VideoLogic, VideoCloseBeforeAnyVideoCallsNothing) {
    // With nothing loaded, Video_Close creates and calls nothing, even twice in a row.
    video_.Video_Close();
    video_.Video_Close();
    EXPECT_TRUE(log_->empty());
    EXPECT_EQ(players_, 0);
    EXPECT_EQ(display().window(), nullptr);
}

TEST_F(VideoLogic, ASecondVideoReusesTheWindowAndThePlayer) {
    video_.play("/videos/", "first.avi");
    ui::Window* first = display().window();
    log_->clear();
    frameWidth_ = 320;
    frameHeight_ = 240;
    video_.play("/videos/", "second.avi");
    EXPECT_EQ(display().window(), first);
    EXPECT_EQ(players_, 1);
    // The window and player are reused, so the load's member 13 is absent and the calls start with
    // the output's prepare. The 320 frame gives 320 × 15 + 30 = 4830.
    ASSERT_EQ(log_->size(), 7u);  // no load this time
    EXPECT_EQ(log_->front().position, 1u);
    EXPECT_EQ(log_->front().who, "output");
    EXPECT_EQ(CStr(first->property("Caption")), "second.avi");
    EXPECT_EQ(CDbl(first->property("Width")), 4830);
}

TEST_F(VideoLogic, ThePlayersErrorReachesTheCaller) {
    // Each error number reaches the caller unchanged, and its description carries the converted
    // path.
    for (int number : {err::FileNotFound, err::InvalidProcedureCall}) {
        openError_ = number;
        try {
            video_.play("C:\\Videos\\", "bad.avi");
            ADD_FAILURE() << "no error for " << number;
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), number);
            EXPECT_NE(e.description().find("C:/Videos/bad.avi"), std::string::npos);
        }
    }
}

TEST_F(VideoLogic, ReachedThroughLateBoundCalls) {
    std::vector<Variant> args{Variant("C:\\Videos\\"), Variant("intro.avi")};
    // Calling by name ("Video") and by position (2) reaches the same operations as play and
    // Video_Close.
    video_.invoke("Video", args);
    EXPECT_EQ(CStr(display().window()->property("Caption")), "intro.avi");
    std::vector<Variant> none;
    com::invokeAt(video_, 2, none);
    EXPECT_FALSE(display().hasPlayer());
}

}  // namespace
}  // namespace corwin::media
