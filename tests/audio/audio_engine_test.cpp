// The audio engine component itself, created through the registry by its
// class id, on short WAV and MP3 files made here, playing to no device.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/audio.h"
#include "runtime/component.h"
#include "tests/support/test_support.h"
#include "ui/headless.h"

namespace corwin::media {
namespace {

using test_support::errorOf;

// The args are taken by value, so anything the call writes back into them is lost. Calls whose
// output slots are checked use com::invokeAt on their own vector.
Variant at(com::Dispatch& engine, std::size_t position, std::vector<Variant> args = {}) {
    return com::invokeAt(engine, position, args);
}

// A call on one sound: play (18) takes the handle, 0, 0 and a result slot.
Variant onSound(com::Dispatch& engine, std::size_t position, std::int32_t handle) {
    if (position == 18)
        return at(engine, position,
                  {Variant(handle), Variant(std::int32_t{0}), Variant(std::int32_t{0}), Variant()});
    return at(engine, position, {Variant(handle)});
}

class AudioEngine : public ::testing::Test {
  protected:
    // Runs once for all tests. The environment variable is set, overwriting any old value, before
    // any engine is made, and the two sample files are made with gst-launch-1.0 from 20 test-tone
    // buffers.
    static void SetUpTestSuite() {
        ::setenv("CORWIN_AUDIO_OUTPUT", "none", 1);
        folder = new test_support::TempFolder("audio_engine");
        const auto make = [](const std::string& encoder, const std::string& name) {
            const std::string command = "gst-launch-1.0 -q audiotestsrc num-buffers=20 ! "
                                        "audioconvert ! " + encoder + " ! filesink location='" +
                                        (folder->path() / name).string() + "' >/dev/null 2>&1";
            return std::system(command.c_str()) == 0;
        };
        // With && the MP3 is not attempted when the WAV fails; made stays false either way, and
        // only a zero shell status counts as success.
        made = make("wavenc", "tono.wav") && make("lamemp3enc", "tono.mp3");
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        // Every test skips rather than fails when the samples could not be made.
        if (!made)
            GTEST_SKIP() << "gst-launch-1.0 with audiotestsrc, wavenc and lamemp3enc is needed to "
                            "make the sample sounds";
        // Each test gets a fresh engine, first called at position 1 with 7, 16 and an empty slot;
        // the first test expects position 14 to return that 7.
        engine = com::createObject(kAudioEngineClassId);
        at(*engine, 1, {Variant(std::int32_t{7}), Variant(std::int32_t{16}), Variant()});
    }
    std::string file(const std::string& name) const { return (folder->path() / name).string(); }

    static inline test_support::TempFolder* folder = nullptr;
    static inline bool made = false;
    std::shared_ptr<com::Dispatch> engine;
};

TEST_F(AudioEngine, OpensPlaysMeasuresAndFreesWavAndMp3) {
    // The test expects "ninguna" here, with the output set to "none" in SetUpTestSuite.
    EXPECT_EQ(at(*engine, 15), Variant("ninguna"));
    EXPECT_EQ(at(*engine, 14), Variant(std::int32_t{7}));
    for (const char* name : {"tono.wav", "TONO.MP3"}) {  // found whatever the case
        const std::int32_t handle = at(*engine, 16, {Variant(file(name))}).asLong();
        EXPECT_GT(handle, 0) << name;
        std::vector<Variant> play{Variant(handle), Variant(std::int32_t{0}),
                                  Variant(std::int32_t{0}), Variant()};
        // Called directly rather than through at, so the fourth slot of play receives the
        // written-back value, which is expected to be 0.
        com::invokeAt(*engine, 18, play);
        EXPECT_EQ(play[3], Variant(std::int32_t{0}));
        // 20 buffers of 1,024 samples at 44.1 kHz: about 464 ms.
        const std::int32_t length = onSound(*engine, 6, handle).asLong();
        // A window of 300 to 800 ms is accepted for both formats, rather than an exact value.
        EXPECT_GT(length, 300) << name;
        EXPECT_LT(length, 800) << name;
        // The silent output keeps time: the sound plays to its end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 20 ms while position 9 reports 1 and stops at the 10 s deadline, so a sound
        // that never ends fails the next check instead of hanging the test.
        while (onSound(*engine, 9, handle).asLong() == 1 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(onSound(*engine, 9, handle), Variant(std::int32_t{0})) << name;
        EXPECT_GT(onSound(*engine, 7, handle).asLong(), 0) << name;

        // Each pass opens one sound and frees it, so position 13 reads 1 while the sound is open
        // and 0 again after position 17.
        EXPECT_EQ(at(*engine, 13), Variant(std::int32_t{1}));
        onSound(*engine, 17, handle);
        EXPECT_EQ(at(*engine, 13), Variant(std::int32_t{0}));
        // A freed handle is unknown from then on.
        EXPECT_EQ(errorOf([&] { onSound(*engine, 17, handle); }), err::InvalidProcedureCall);
        EXPECT_EQ(errorOf([&] { onSound(*engine, 18, handle); }), err::InvalidProcedureCall);
    }
}

TEST_F(AudioEngine, HandlesItNeverGaveOutAndFilesItCannotPlayAreErrorsOfTheCall) {
    // Three handles never given out, 0, -1 and 999999, are each tried at four positions; every
    // call must raise error 5.
    for (std::int32_t never : {0, -1, 999999})
        for (std::size_t position : {3, 6, 17, 18})
            EXPECT_EQ(errorOf([&] { onSound(*engine, position, never); }), err::InvalidProcedureCall)
                << never << " at " << position;

    // The real samples are read first so the cases can cut them short: 30 bytes of the WAV and 300
    // of the MP3.
    const std::string wav = test_support::bytesOf(file("tono.wav"));
    const std::string mp3 = test_support::bytesOf(file("tono.mp3"));
    const struct {
        const char* name;
        std::string bytes;
        int error;
    } cases[] = {
        {"vacio.wav", "", err::InvalidProcedureCall},
        {"cortado.wav", wav.substr(0, 30), err::InvalidProcedureCall},
        {"cortado.mp3", mp3.substr(0, 300), err::InvalidProcedureCall},
        {"texto.mp3", "esto no es un sonido\n", err::InvalidProcedureCall},
    };
    for (const auto& c : cases) {
        // Each case is written into the shared folder under its own name and then opened at
        // position 16.
        folder->file(c.name, c.bytes);
        EXPECT_EQ(errorOf([&] { at(*engine, 16, {Variant(file(c.name))}); }), c.error) << c.name;
    }
    // A missing file is told apart from an unreadable one: it gives 53 instead of 5.
    EXPECT_EQ(errorOf([&] { at(*engine, 16, {Variant(file("falta.mp3"))}); }), err::FileNotFound);
    EXPECT_EQ(at(*engine, 13), Variant(std::int32_t{0}));
}

TEST_F(AudioEngine, ShutDownFreesEverySoundAndOpeningWantsAStartedEngine) {
    const std::int32_t first = at(*engine, 16, {Variant(file("tono.wav"))}).asLong();
    const std::int32_t second = at(*engine, 16, {Variant(file("tono.mp3"))}).asLong();
    EXPECT_NE(first, second);
    // The first sound is left playing when position 2 is called, and that call is expected to free
    // both sounds, playing or not.
    onSound(*engine, 18, first);
    at(*engine, 2);
    EXPECT_EQ(at(*engine, 13), Variant(std::int32_t{0}));
    EXPECT_EQ(errorOf([&] { onSound(*engine, 17, first); }), err::InvalidProcedureCall);
    // After position 2, an open is expected to raise 91 rather than 5.
    EXPECT_EQ(errorOf([&] { at(*engine, 16, {Variant(file("tono.wav"))}); }), 91);
}

TEST_F(AudioEngine, TheClassPlaysThroughTheRegisteredEngine) {
    const test_support::TempFolder client("audio_client");
    // A client folder with an Audio subfolder holds copies of the samples, with mixed-case names
    // and extensions.
    std::filesystem::create_directories(client / "Audio");
    std::filesystem::copy_file(file("tono.mp3"), client / "Audio" / "V07.Mp3");
    std::filesystem::copy_file(file("tono.wav"), client / "Audio" / "M01.Wav");
    const auto audio = com::createObject("QNS_DLL_3.Audio");
    const auto form = std::make_shared<ui::headless::HeadlessWindow>("Form1");
    const std::string ruta = client.path().string() + "/";
    std::vector<Variant> voice{Variant("V"), Variant(std::int16_t{7}), Variant(ObjectRef(form)),
                               Variant(std::int32_t{0}), Variant(std::int32_t{0}),
                               Variant(std::int32_t{0}), Variant(std::int32_t{-1}), Variant(ruta)};
    // Repro is invoked by name with eight arguments, the folder path among them with a trailing
    // slash; the voice call's written-back values are not checked.
    audio->invoke("Repro", voice);
    std::vector<Variant> music{Variant("M"), Variant(std::int16_t{0}), Variant(ObjectRef(form)),
                               Variant(std::int32_t{0}), Variant(std::int32_t{-1}),
                               Variant(std::int32_t{-1}), Variant(std::int32_t{0}), Variant(ruta)};
    audio->invoke("Repro", music);
    // The fourth argument of the music call, passed as 0, is expected to come back as -1.
    EXPECT_EQ(music[3], Variant(std::int32_t{-1}));
    std::vector<Variant> fin{Variant(std::int32_t{-1}), Variant(std::int32_t{-1}),
                             Variant(std::int32_t{-1}), Variant(std::int32_t{0})};
    audio->invoke("FinAudio", fin);
    // FinAudio is expected to set its first argument from -1 to 0.
    EXPECT_EQ(fin[0], Variant(std::int32_t{0}));
}

}  // namespace
}  // namespace corwin::media
