/*
 * Plays voice and music files from a client's Audio folder by driving an engine object through
 * numbered interface positions rather than member names. Repro always runs FinAudio first, then
 * makes and starts a fresh engine with the client window's handle, and opens and plays either a
 * numbered voice file or a music file drawn at random from M00 to M99. The engine, the last drawn
 * music path and the last opened handle live in thread_local state, so every Audio object on one
 * thread shares them and each thread sees its own. memberTable maps late-bound calls onto the
 * three methods and writes back their by-reference arguments.
 */
#include "media/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/format.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "ui/window.h"

namespace corwin::media {

const char* const Audio::kProgId = "QNS_DLL_3.Audio";
const char* const Audio::kClassId = "{778FCF67-C55F-4796-AECD-498290C4EC2C}";
const char* const Audio::kInterfaceId = "{FA27BF63-2AFF-4FE0-8346-B0D16DC2E07A}";

namespace {

constexpr int kObjectNotSet = 91;
// The only value yes() accepts; 1 and every other non-zero Long count as no.
constexpr std::int32_t kYes = -1;

// The engine's operations, by position in its interface.
constexpr std::size_t kStart = 1;
constexpr std::size_t kShutDown = 2;
constexpr std::size_t kOpen = 16;
constexpr std::size_t kFree = 17;
constexpr std::size_t kPlay = 18;
// What start asks of the engine.
constexpr std::int32_t kStartValue = 16;

bool yes(std::int32_t flag) {
    return flag == kYes;
}

class ClockRandom : public RandomSource {
  public:
    // Copies the clock reading's raw bit pattern into the 64-bit seed, so two readings that differ
    // in any bit seed the generator differently.
    void reseedFromClock() override {
        const double seconds = Timer();
        std::uint64_t bits = 0;
        static_assert(sizeof bits == sizeof seconds);
        std::memcpy(&bits, &seconds, sizeof bits);
        generator_.seed(bits);
    }
    double next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(generator_); }

  private:
    // Holds the engine's default seed until reseedFromClock runs; searchMusic reseeds it before
    // every draw.
    std::mt19937_64 generator_;
};

struct ThreadState {
    std::shared_ptr<com::Dispatch> engine;
    std::string musicPath;
    std::int32_t handle = 0;
    EngineFactory factory;
    std::shared_ptr<RandomSource> random;
};

ThreadState& state() {
    // Each client thread gets its own engine, path and handle, created empty on first use.
    thread_local ThreadState s;
    return s;
}

std::shared_ptr<com::Dispatch> makeEngine() {
    ThreadState& s = state();
    // Without a test factory the engine is created by class id; a factory that returns null raises
    // 91 rather than leaving a null engine.
    if (!s.factory) return com::createObject(kAudioEngineClassId);
    auto engine = s.factory();
    if (!engine) raise(kObjectNotSet, "No se pudo crear el motor de audio");
    return engine;
}

RandomSource& randomSource() {
    ThreadState& s = state();
    // Made lazily on the first draw, so a source set beforehand by setAudioRandomSource is used
    // instead.
    if (!s.random) s.random = std::make_shared<ClockRandom>();
    return *s.random;
}

com::Dispatch& engine() {
    ThreadState& s = state();
    // Raises 91 when this thread has no engine, for example after FinAudio dropped it.
    if (!s.engine) raise(kObjectNotSet);
    return *s.engine;
}

// The client window's handle, read through its hWnd property.
std::int32_t windowHandle(const ObjectRef& form) {
    // A null form raises 91; a form that is neither a window nor a dispatch object raises "object
    // doesn't support member".
    if (!form) raise(kObjectNotSet);
    Variant value;
    if (const auto window = std::dynamic_pointer_cast<ui::Window>(form))
        value = window->property("hWnd");
    else if (const auto object = std::dynamic_pointer_cast<com::Dispatch>(form))
        value = object->get("hWnd");
    else
        raise(err::ObjectDoesntSupportMember);
    return com::coerce(value, VarType::Long).asLong();
}

std::string twoDigits(std::int32_t n) {
    // Pads with the format "00": 7 gives "07", 42 stays "42".
    return Format(Variant(n), "00");
}

bool soundFileExists(const std::string& path) {
    // The backslash path is translated and its case matched against the disk before the check.
    return fileExists(resolveNoCase(translatePath(path)));
}

// Opens a file in the engine, keeps its handle and plays it.
void openAndPlay(const std::string& path) {
    std::vector<Variant> open{Variant(path)};
    const std::int32_t handle =
        com::coerce(com::invokeAt(engine(), kOpen, open), VarType::Long).asLong();
    // Stored before play is called, so FinAudio can still free the sound if play raises.
    state().handle = handle;
    // Position 18 takes the handle, 0 so playback does not restart from the beginning, 0 for
    // options and an empty result slot.
    std::vector<Variant> play{Variant(handle), Variant(std::int32_t{0}), Variant(std::int32_t{0}),
                              Variant()};
    com::invokeAt(engine(), kPlay, play);
}

// The music search; raises where the list cannot be built.
bool searchMusic(const std::string& baseFolder) {
    const auto folder = resolveNoCase(translatePath(baseFolder + "Audio"));
    // The folder must exist and hold at least one entry starting with M, or the search answers
    // false without drawing.
    if (!folderExists(folder) || dirLookup(baseFolder + "Audio\\M*").empty()) return false;
    std::vector<std::string> list;  // entry n at index n - 1
    int highest = 0;
    for (int n = 0; n <= 99; ++n) {
        const std::string stem = "M" + twoDigits(n);
        // For each number an Mp3 wins over a Wav; when neither exists the number is skipped and
        // leaves a gap.
        std::optional<std::filesystem::path> found = findNoCase(folder, stem + ".Mp3");
        if (!found || !fileExists(*found)) found = findNoCase(folder, stem + ".Wav");
        if (!found || !fileExists(*found)) continue;
        // The list starts at 1: a file numbered 00 cannot enter it.
        if (n == 0) raise(err::SubscriptOutOfRange);
        highest = n;
        // Numbers arrive in increasing order, so resize only grows: with M03 and M07 found the
        // list has 7 entries, of which only indexes 2 and 6 hold paths.
        list.resize(static_cast<std::size_t>(n));
        list[static_cast<std::size_t>(n) - 1] =
            baseFolder + "Audio\\" + UCase(found->filename().string());
    }
    if (highest < 1) return false;
    RandomSource& random = randomSource();
    random.reseedFromClock();
    // next() is in [0, 1), so 6 - 5r lies in (1, 6] and draws runs from 1 to 6; only the last
    // draw's index is kept.
    const int draws = static_cast<int>(std::floor(6.0 - 5.0 * random.next()));
    long index = 0;
    for (int d = 0; d < draws; ++d)
        index = static_cast<long>(std::floor(highest + 1.0 - highest * random.next()));
    if (index < 1 || index > highest) raise(err::SubscriptOutOfRange);
    state().musicPath = list[static_cast<std::size_t>(index) - 1];
    return true;
}

}  // namespace

void setAudioEngineFactory(EngineFactory factory) {
    state().factory = std::move(factory);
}

void setAudioRandomSource(std::shared_ptr<RandomSource> source) {
    state().random = std::move(source);
}

const std::string& audioMusicPath() {
    return state().musicPath;
}

std::int32_t audioHandle() {
    return state().handle;
}

bool audioHasEngine() {
    return state().engine != nullptr;
}

void Audio::Repro(const std::string& typeText, std::int16_t& number, const ObjectRef& form,
                  std::int32_t& once, std::int32_t playSound, std::int32_t music,
                  std::int32_t voice, const std::string& baseFolder) {
    // With neither music nor voice on nothing happens: the old engine is kept and no new one is
    // made.
    if (!yes(music) && !yes(voice)) return;
    // Runs before the new engine is made, so the previous engine is freed and shut down (when
    // playSound is yes) and always dropped first.
    FinAudio(once, playSound, music, voice);

    ThreadState& s = state();
    s.engine = makeEngine();
    // Position 1 gets the client window's handle, 16 and an empty result slot.
    std::vector<Variant> start{Variant(windowHandle(form)), Variant(kStartValue), Variant()};
    com::invokeAt(*s.engine, kStart, start);

    // Clamped and written back through the reference: 150 becomes 99 and -3 becomes 0.
    number = std::clamp<std::int16_t>(number, 0, 99);
    // Only the first character decides; upper-case "M" selects music, while any other letter,
    // lower-case "m" included, names a voice file.
    const std::string type = Trim(Left(typeText, 1));
    if (type != "M") {
        if (!yes(voice)) return;
        // Example: baseFolder "C:\Q\", type "V" and number 7 give "C:\Q\Audio\V07.Mp3"; a missing
        // file plays nothing and raises nothing.
        const std::string path = baseFolder + "Audio\\" + type + twoDigits(number) + ".Mp3";
        if (soundFileExists(path)) openAndPlay(path);
        return;
    }
    // once at yes means music already started since the last FinAudio with playSound on, which
    // resets it to 0.
    if (!yes(music) || yes(once)) return;
    // A draw that falls on a number without a file chose nothing to play.
    if (rMusica(baseFolder) && !s.musicPath.empty()) {
        // Set before opening, so it stays yes even if opening or playing raises.
        once = kYes;
        openAndPlay(s.musicPath);
    }
}

void Audio::FinAudio(std::int32_t& once, std::int32_t playSound, std::int32_t music,
                     std::int32_t voice) {
    if (!yes(voice) && !yes(music)) return;
    ThreadState& s = state();
    // When playSound is not yes, the engine is dropped without being freed or shut down, and once
    // is kept.
    if (yes(playSound)) {
        once = 0;
        // Nothing open, no engine: stopping has nothing to do.
        (void)failureOf([&] {
            std::vector<Variant> free{Variant(s.handle)};
            com::invokeAt(engine(), kFree, free);
        });
        (void)failureOf([&] {
            std::vector<Variant> none;
            com::invokeAt(engine(), kShutDown, none);
        });
    }
    // Dropped whether or not it was shut down; engine() then raises 91 until Repro makes another.
    s.engine.reset();
}

bool Audio::rMusica(const std::string& baseFolder) {
    bool chosen = false;
    // failureOf catches every raise of the search, out-of-range subscripts included, so the caller
    // only ever sees false.
    const auto failure = failureOf([&] { chosen = searchMusic(baseFolder); });
    return !failure && chosen;
}

const com::MemberTable& Audio::memberTable() const {
    using com::in;
    using com::method;
    using com::ref;
    using Args = std::vector<Variant>;
    // The table is static and shared by every Audio, so each entry receives the object as a
    // Dispatch and casts it back.
    const auto self = [](com::Dispatch& d) -> Audio& { return static_cast<Audio&>(d); };
    const auto object = [](const Variant& v) {
        // Any non-object argument becomes a null reference, which windowHandle rejects with 91.
        return v.type() == VarType::Object ? v.asObject() : ObjectRef{};
    };
    static const com::MemberTable table({
        method("Repro",
               {in("Tipo_VSRM", VarType::String), ref("vNum", VarType::Integer),
                in("Forma", VarType::Object), ref("BS1Vez", VarType::Long),
                in("BSAudio", VarType::Long), in("Musica", VarType::Long), in("Voz", VarType::Long),
                in("Ruta", VarType::String)},
               VarType::Empty,
               [self, object](com::Dispatch& d, Args& a) {
                   // By-reference arguments are copied into locals, passed to the method, then
                   // copied back into their slots so the caller sees the clamped number and the
                   // new once flag.
                   std::int16_t number = a[1].asInteger();
                   std::int32_t once = a[3].asLong();
                   self(d).Repro(a[0].asString(), number, object(a[2]), once, a[4].asLong(),
                                 a[5].asLong(), a[6].asLong(), a[7].asString());
                   a[1] = Variant(number);
                   a[3] = Variant(once);
                   return Variant();
               }),
        method("FinAudio",
               {ref("BS1Vez", VarType::Long), in("BSAudio", VarType::Long),
                in("Musica", VarType::Long), in("Voz", VarType::Long)},
               VarType::Empty,
               [self](com::Dispatch& d, Args& a) {
                   std::int32_t once = a[0].asLong();
                   self(d).FinAudio(once, a[1].asLong(), a[2].asLong(), a[3].asLong());
                   // Writes back once, which FinAudio resets to 0 when playSound is yes.
                   a[0] = Variant(once);
                   return Variant();
               }),
        method("rMusica", {in("Ruta", VarType::String)}, VarType::Boolean,
               [self](com::Dispatch& d, Args& a) {
                   return Variant(self(d).rMusica(a[0].asString()));
               }),
    });
    return table;
}

}  // namespace corwin::media
