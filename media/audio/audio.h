#pragma once
// The class Audio of QNS_DLL_3: spoken and signal sounds and background music
// from the client's "Audio" folder, played by the audio engine component.
//
// The engine is created by its class id and called only by the positions of
// its interface: 1 start (window handle, 16, result slot), 2 shut down,
// 16 open (path) -> handle, 17 free (handle), 18 play (handle, 0, 0, result
// slot). The engine object, the music path last chosen and the handle last
// opened are kept per client thread and shared by every Audio object of it.
// Flags are Longs: -1 is yes, anything else no.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

// The class id the engine is created by (Corwin_Audio.Motor).
inline constexpr const char* kAudioEngineClassId = "{CFDB66B9-0E36-43BA-A78D-E01C2774D897}";

// The random numbers the music draw takes.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual void reseedFromClock() = 0;
    // Uniform in [0, 1).
    virtual double next() = 0;
};

using EngineFactory = std::function<std::shared_ptr<com::Dispatch>()>;

// For tests, per thread: the engine's maker (default: creation by class id)
// and the random source (default: a generator reseeded from the runtime's
// clock). Null restores the default.
CORWIN_EXPORT void setAudioEngineFactory(EngineFactory factory);
CORWIN_EXPORT void setAudioRandomSource(std::shared_ptr<RandomSource> source);

// The calling thread's library-wide state, for tests.
CORWIN_EXPORT const std::string& audioMusicPath();
CORWIN_EXPORT std::int32_t audioHandle();
CORWIN_EXPORT bool audioHasEngine();

class CORWIN_EXPORT Audio : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    // form: the client window (its "hWnd" property is read). Errors the
    // engine raises reach the caller.
    void Repro(const std::string& typeText, std::int16_t& number, const ObjectRef& form,
               std::int32_t& once, std::int32_t playSound, std::int32_t music, std::int32_t voice,
               const std::string& baseFolder);
    // Ignores every error.
    void FinAudio(std::int32_t& once, std::int32_t playSound, std::int32_t music,
                  std::int32_t voice);
    // Never raises: any failure of the search is false.
    bool rMusica(const std::string& baseFolder);

    const com::MemberTable& memberTable() const override;
};

}  // namespace corwin::media
