// The class Audio over a fake engine: the files it looks for, the flags, the
// music list and its draw, and the engine calls in order with their arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "media/audio/audio.h"
#include "runtime/file_system.h"
#include "tests/audio/fake_engine.h"
#include "tests/support/test_support.h"
#include "ui/headless.h"

namespace corwin::media {
namespace {

using testing::EngineCall;
using testing::EngineLog;
using testing::FakeEngine;

constexpr std::int32_t kYes = -1;
constexpr std::int32_t kNo = 0;

class FixedRandom : public RandomSource {
  public:
    void reseedFromClock() override { ++reseeds; }
    double next() override {
        if (values.empty()) {
            ADD_FAILURE() << "more random numbers drawn than given";
            return 0.5;
        }
        const double r = values.front();
        values.pop_front();
        return r;
    }
    std::deque<double> values;
    int reseeds = 0;
};

// The client's base folder, written the Windows way below the install root.
constexpr const char* kRuta = "C:\\CorWin\\App\\";

class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setInstallRoot(root.path());
        std::filesystem::create_directories(root / "App");
        setAudioEngineFactory([this] {
            return std::make_shared<FakeEngine>(log, ++log.engines);
        });
        setAudioRandomSource(random);
    }
    void TearDown() override {
        std::int32_t once = kNo;
        audio.FinAudio(once, kNo, kYes, kYes);  // drops this thread's engine
        setAudioEngineFactory(nullptr);
        setAudioRandomSource(nullptr);
    }
    void audioFiles(std::initializer_list<const char*> names) {
        std::filesystem::create_directories(root / "App" / "audio");
        for (const char* name : names) root.file(std::string("App/audio/") + name, "x");
    }
    void repro(const std::string& type, std::int16_t number, std::int32_t& once,
               std::int32_t bsAudio, std::int32_t musica, std::int32_t voz) {
        audio.Repro(type, number, form, once, bsAudio, musica, voz, kRuta);
    }
    std::vector<std::size_t> positions() const {
        std::vector<std::size_t> p;
        for (const EngineCall& c : log.calls) p.push_back(c.position);
        return p;
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> paths;
        for (const EngineCall& c : log.calls)
            if (c.position == 16) paths.push_back(c.args.at(0).asString());
        return paths;
    }

    test_support::TempFolder root{"audio"};
    EngineLog log;
    std::shared_ptr<FixedRandom> random = std::make_shared<FixedRandom>();
    std::shared_ptr<ui::headless::HeadlessWindow> form =
        std::make_shared<ui::headless::HeadlessWindow>("Form1");
    Audio audio;
};

TEST_F(AudioTest, ASoundIsStartedOpenedAndPlayedAndFinAudioFreesItAndShutsTheEngineDown) {
    audioFiles({"v07.mp3"});
    std::int32_t once = kYes;
    repro("Voz", 7, once, kNo, kNo, kYes);
    const std::int32_t hwnd = form->handle();
    // The result slots arrive empty and are left out of the record.
    const std::vector<EngineCall> expected{
        {1, 1, {Variant(hwnd), Variant(std::int32_t{16})}},
        {1, 16, {Variant("C:\\CorWin\\App\\Audio\\V07.Mp3")}},
        {1, 18, {Variant(std::int32_t{500}), Variant(std::int32_t{0}), Variant(std::int32_t{0})}},
    };
    ASSERT_EQ(log.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log.calls[i].engine, expected[i].engine) << i;
        EXPECT_EQ(log.calls[i].position, expected[i].position) << i;
        EXPECT_EQ(log.calls[i].args, expected[i].args) << i;
    }
    EXPECT_EQ(audioHandle(), 500);
    EXPECT_EQ(once, kYes);

    audio.FinAudio(once, kYes, kNo, kYes);
    EXPECT_EQ(once, kNo);
    EXPECT_EQ(positions(), (std::vector<std::size_t>{1, 16, 18, 17, 2}));
    EXPECT_EQ(log.calls[3].args, std::vector<Variant>{Variant(std::int32_t{500})});
    EXPECT_TRUE(log.calls[4].args.empty());
    EXPECT_FALSE(audioHasEngine());
}

TEST_F(AudioTest, EachReproStopsTheLastSoundAndStartsANewEngine) {
    audioFiles({"V07.Mp3", "A01.Mp3"});
    std::int32_t once = kNo;
    repro("V", 7, once, kYes, kNo, kYes);
    repro("A", 1, once, kYes, kNo, kYes);
    EXPECT_EQ(positions(), (std::vector<std::size_t>{1, 16, 18, 17, 2, 1, 16, 18}));
    EXPECT_EQ(log.calls[3].engine, 1);
    EXPECT_EQ(log.calls[5].engine, 2);
    EXPECT_EQ(log.engines, 2);
    // Without BSAudio the old engine is dropped without a call.
    repro("A", 1, once, kNo, kNo, kYes);
    EXPECT_EQ(positions().size(), 11u);
    EXPECT_EQ(log.engines, 3);
}

TEST_F(AudioTest, TheNumberIsHeldTo0Through99InTheCallersVariable) {
    audioFiles({"V00.Mp3", "V07.Mp3", "V99.Mp3"});
    const struct {
        std::int16_t given, kept;
        const char* file;
    } cases[] = {{150, 99, "V99.Mp3"}, {-3, 0, "V00.Mp3"}, {7, 7, "V07.Mp3"}, {99, 99, "V99.Mp3"}};
    for (const auto& c : cases) {
        log.calls.clear();
        std::int16_t number = c.given;
        std::int32_t once = kNo;
        audio.Repro("V", number, form, once, kNo, kNo, kYes, kRuta);
        EXPECT_EQ(number, c.kept) << c.given;
        EXPECT_EQ(opened(), std::vector<std::string>{std::string(kRuta) + "Audio\\" + c.file});
    }
}

TEST_F(AudioTest, TheTypeIsTheFirstCharacterWithoutBlanks) {
    audioFiles({"07.Mp3", "S07.Mp3", "m07.Mp3"});
    const struct {
        const char* type;
        const char* file;
    } cases[] = {{"", "07.Mp3"}, {" S", "07.Mp3"}, {"Sonido", "S07.Mp3"}, {"m", "m07.Mp3"}};
    for (const auto& c : cases) {
        log.calls.clear();
        std::int32_t once = kNo;
        repro(c.type, 7, once, kNo, kNo, kYes);
        EXPECT_EQ(opened(), std::vector<std::string>{std::string(kRuta) + "Audio\\" + c.file})
            << '"' << c.type << '"';
    }
}

TEST_F(AudioTest, FlagsOtherThanMinusOneAreNo) {
    audioFiles({"V07.Mp3", "M01.Mp3"});
    std::int32_t once = kNo;
    // Neither music nor sounds wanted: no engine at all.
    for (std::int32_t no : {0, 1, -2, 255}) repro("V", 7, once, kYes, no, no);
    EXPECT_EQ(log.engines, 0);
    // Music wanted, sounds not: the engine starts and no sound opens.
    repro("V", 7, once, kNo, kYes, 1);
    EXPECT_EQ(positions(), std::vector<std::size_t>{1});
    // A missing sound file plays nothing.
    log.calls.clear();
    repro("V", 8, once, kNo, kNo, kYes);
    EXPECT_EQ(positions(), std::vector<std::size_t>{1});
}

TEST_F(AudioTest, TheMusicListKeepsEmptyEntriesAndUpperCaseNamesAndTheLastDrawWins) {
    audioFiles({"m01.mp3", "M03.wav", "V07.Mp3"});
    const std::string folder = std::string(kRuta) + "Audio\\";
    const struct {
        std::vector<double> draws;  // k, then each index
        const char* chosen;
    } cases[] = {
        {{0.99, 0.9}, "M01.MP3"},  // k = 1; index int(4 - 3 r)
        {{0.99, 0.5}, ""},         // index 2: no M02, an empty entry
        {{0.99, 0.1}, "M03.WAV"},
        {{0.0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.9}, "M01.MP3"},  // k = 6
        {{0.5, 0.9, 0.1, 0.9}, "M01.MP3"},                // k = 3
    };
    for (const auto& c : cases) {
        random->values.assign(c.draws.begin(), c.draws.end());
        const int reseeds = random->reseeds;
        EXPECT_TRUE(audio.rMusica(kRuta));
        EXPECT_EQ(audioMusicPath(), *c.chosen ? folder + c.chosen : "") << c.draws.size();
        EXPECT_TRUE(random->values.empty()) << "every draw taken";
        EXPECT_EQ(random->reseeds, reseeds + 1);
    }
    // r = 0 draws one index past the list: the search ends with false.
    random->values = {0.99, 0.0};
    EXPECT_FALSE(audio.rMusica(kRuta));
}

TEST_F(AudioTest, NoMusicWithoutTheFolderWithoutMFilesOrWithM00) {
    EXPECT_FALSE(audio.rMusica(kRuta));  // no Audio folder
    audioFiles({"V07.Mp3"});
    EXPECT_FALSE(audio.rMusica(kRuta));
    audioFiles({"M00.Mp3"});
    EXPECT_FALSE(audio.rMusica(kRuta));
    audioFiles({"M01.Mp3"});
    EXPECT_FALSE(audio.rMusica(kRuta));  // M00 still there
    EXPECT_EQ(random->reseeds, 0);
}

TEST_F(AudioTest, MusicStartsOnceUntilFinAudioClearsTheFlag) {
    audioFiles({"M02.Wav"});
    std::int32_t once = kNo;
    random->values = {0.99, 0.1};  // index 2 of [empty, M02]
    repro("Musica", 0, once, kNo, kYes, kNo);
    EXPECT_EQ(once, kYes);
    EXPECT_EQ(opened(), std::vector<std::string>{std::string(kRuta) + "Audio\\M02.WAV"});
    EXPECT_EQ(positions(), (std::vector<std::size_t>{1, 16, 18}));

    // Already started: the engine starts, nothing is drawn or opened.
    log.calls.clear();
    repro("M", 0, once, kNo, kYes, kNo);
    EXPECT_EQ(positions(), std::vector<std::size_t>{1});
    EXPECT_EQ(once, kYes);

    // With BSAudio the flag is cleared first, so the music starts again.
    log.calls.clear();
    random->values = {0.99, 0.1};  // index 2 of [empty, M02]
    repro("M", 0, once, kYes, kYes, kNo);
    EXPECT_EQ(positions(), (std::vector<std::size_t>{17, 2, 1, 16, 18}));
    EXPECT_EQ(once, kYes);
}

TEST_F(AudioTest, ADrawOnAnEmptyEntryOrNoMusicPlaysNothing) {
    audioFiles({"M01.Mp3", "M03.Mp3"});
    std::int32_t once = kNo;
    random->values = {0.99, 0.5};
    repro("M", 0, once, kNo, kYes, kNo);
    EXPECT_EQ(positions(), std::vector<std::size_t>{1});
    EXPECT_EQ(once, kNo);
    audioFiles({"M00.Mp3"});
    repro("M", 0, once, kNo, kYes, kNo);
    EXPECT_EQ(positions(), (std::vector<std::size_t>{1, 1}));
}

TEST_F(AudioTest, FinAudioIgnoresEveryError) {
    std::int32_t once = kYes;
    // No engine at all.
    audio.FinAudio(once, kYes, kYes, kYes);
    EXPECT_EQ(once, kNo);
    // An engine that refuses to free and to shut down: both are still asked.
    audioFiles({"V07.Mp3"});
    repro("V", 7, once, kNo, kNo, kYes);
    log.failing = {2, 17};
    once = kYes;
    audio.FinAudio(once, kYes, kNo, kYes);
    EXPECT_EQ(once, kNo);
    EXPECT_EQ(positions(), (std::vector<std::size_t>{1, 16, 18, 17, 2}));
    EXPECT_FALSE(audioHasEngine());
    // Neither flag: nothing changes.
    once = kYes;
    audio.FinAudio(once, kYes, kNo, 3);
    EXPECT_EQ(once, kYes);
}

TEST_F(AudioTest, ErrorsOfTheEngineReachTheCallerOfRepro) {
    audioFiles({"V07.Mp3"});
    for (std::size_t position : {1, 16, 18}) {
        log.failing = {position};
        std::int32_t once = kNo;
        EXPECT_EQ(test_support::errorOf([&] { repro("V", 7, once, kNo, kNo, kYes); }),
                  err::InvalidProcedureCall)
            << position;
    }
    // A form that is no object.
    log.failing.clear();
    std::int16_t number = 7;
    std::int32_t once = kNo;
    EXPECT_EQ(test_support::errorOf([&] {
                  audio.Repro("V", number, nullptr, once, kNo, kNo, kYes, kRuta);
              }),
              91);
}

TEST_F(AudioTest, LateBoundCallsChangeTheCallersVariables) {
    audioFiles({"V99.Mp3", "M01.Mp3"});
    std::vector<Variant> args{Variant("V"),         Variant("150"), Variant(ObjectRef(form)),
                              Variant(std::int32_t{0}), Variant(std::int32_t{0}),
                              Variant(std::int32_t{0}), Variant(std::int32_t{-1}),
                              Variant(std::string(kRuta))};
    audio.invoke("Repro", args);
    EXPECT_EQ(args[1], Variant(std::int16_t{99}));
    EXPECT_EQ(opened(), std::vector<std::string>{std::string(kRuta) + "Audio\\V99.Mp3"});

    std::vector<Variant> fin{Variant(std::int32_t{-1}), Variant(std::int32_t{-1}),
                             Variant(std::int32_t{0}), Variant(std::int32_t{-1})};
    audio.invoke("FinAudio", fin);
    EXPECT_EQ(fin[0], Variant(std::int32_t{0}));

    random->values = {0.99, 0.5};
    std::vector<Variant> path{Variant(std::string(kRuta))};
    EXPECT_EQ(audio.invoke("rMusica", path), Variant(true));
    const auto& members = audio.memberTable().members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "Repro");
    EXPECT_EQ(members[1].name, "FinAudio");
    EXPECT_EQ(members[2].name, "rMusica");
}

}  // namespace
}  // namespace corwin::media
