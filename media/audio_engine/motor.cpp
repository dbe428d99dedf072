/*
 * Implements the audio engine on Qt Multimedia. Abre resolves a file, builds a Sound pairing a
 * QMediaPlayer with its QAudioOutput, waits for the file to load and files it under a new handle
 * in sounds_. Every other per-sound operation goes through sound(), which raises error 5 for an
 * unknown handle and pumps pending Qt events so the player's state is current before it is read or
 * changed. Inicia must precede Abre; Termina or destruction stops and frees every sound.
 * memberTable exposes the methods in the order that sets their interface positions.
 */
#include "media/audio_engine/motor.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>

#include "media/audio_engine/silent_output.h"
#include "media/audio_engine/stream_length.h"
#include "runtime/file_system.h"
#include "runtime/vb_error.h"
#include "ui/qt/library_session.h"

namespace corwin::media {

const char* const Motor::kProgId = "Corwin_Audio.Motor";
const char* const Motor::kClassId = "{CFDB66B9-0E36-43BA-A78D-E01C2774D897}";
const char* const Motor::kInterfaceId = "{0101D807-8735-4EDF-A15F-3DB663601816}";

namespace {

constexpr int kObjectNotSet = 91;

// Handles are never reused within a process, so a freed one stays unknown.
std::atomic<std::int32_t> lastHandle{0};

// Runs the calling thread's Qt events until `done` holds or `limit` has
// passed on the steady clock; whether `done` held.
template <class Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
    // The steady clock keeps changes to the wall clock from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    // Wakes the loop now and then, so the deadline is seen without events.
    QTimer tick;
    // Every 10 ms, so a wait ends at most about one tick after its deadline.
    tick.start(10);
    // done is tested before the deadline, so a condition already true returns true at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void processPendingEvents() {
    QCoreApplication::processEvents();
}

std::int32_t toMilliseconds(qint64 ms) {
    // Clamped into the Long range: a negative value such as -1 becomes 0, and anything above
    // 2147483647 ms becomes 2147483647.
    return static_cast<std::int32_t>(std::clamp<qint64>(ms, 0, INT32_MAX));
}

}  // namespace

// One opened file with its player.
class Motor::Sound {
  public:
    Sound() : player_(std::make_unique<QMediaPlayer>()) {
        // Qt's player does not run without an output, so the silent switch
        // keeps the output and takes the sound devices out of its choice.
        if (silentOutput()) muteAudioSinks();
        output_ = new QAudioOutput(player_.get());
        player_->setAudioOutput(output_);
    }
    // Stops playback before the unique_ptr deletes the player and, with it, the output it parents.
    ~Sound() { player_->stop(); }
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    QMediaPlayer& player() { return *player_; }
    // The resolved path, kept so Duracion can measure the length when the player reports none.
    std::filesystem::path file;
    std::optional<std::int64_t> measured;  // when the player gave no length
    int volume() const { return volume_; }
    void setVolume(int level) {
        // Kept as the integer given, so LeeVolumen returns exactly it; 40 sets the output to 0.4.
        volume_ = level;
        output_->setVolume(static_cast<float>(level) / 100.0F);
    }

  private:
    std::unique_ptr<QMediaPlayer> player_;
    QAudioOutput* output_ = nullptr;  // owned by the player
    int volume_ = 100;
};

Motor::Motor() = default;

Motor::~Motor() {
    // Stops every sound before its player goes.
    sounds_.clear();
}

void Motor::Inicia(std::int32_t window, std::int32_t format) {
    // Makes sure a Qt application object exists before any player is created.
    ui::qt::ensureEventLoop();
    window_ = window;
    format_ = format;
    started_ = true;
}

void Motor::Termina() {
    // Frees every sound, so later calls on their handles raise 5; Abre raises 91 until Inicia runs
    // again.
    sounds_.clear();
    started_ = false;
    window_ = 0;
}

Motor::Sound& Motor::sound(std::int32_t handle) {
    const auto it = sounds_.find(handle);
    if (it == sounds_.end())
        raise(err::InvalidProcedureCall,
              "El motor de audio no tiene abierto el sonido " + std::to_string(handle));
    // Runs only after the lookup succeeds, so status, position and duration reflect what the
    // player has reported so far.
    processPendingEvents();
    return *it->second;
}

std::int32_t Motor::Abre(const std::string& filePath) {
    if (!started_) raise(kObjectNotSet, "El motor de audio no está iniciado");
    const std::filesystem::path file = resolveNoCase(translatePath(filePath));
    if (filePath.empty() || !fileExists(file))
        raise(err::FileNotFound, "No se encontró el archivo de sonido «" + filePath + "»");
    std::error_code ec;
    // file_size reports failure through ec, so both a zero length and an unreadable size count as
    // empty and raise 5.
    if (std::filesystem::file_size(file, ec) == 0 || ec)
        raise(err::InvalidProcedureCall, "El archivo de sonido «" + filePath + "» está vacío");

    // Made before a handle is taken: if any check below raises, the Sound is destroyed and no
    // handle is used up.
    auto opened = std::make_unique<Sound>();
    opened->file = file;
    QMediaPlayer& player = opened->player();
    player.setSource(QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file))));
    const auto settled = [&player] {
        const auto status = player.mediaStatus();
        // Any status other than loading or no media counts as settled, including InvalidMedia,
        // which the next check rejects.
        return status != QMediaPlayer::LoadingMedia && status != QMediaPlayer::NoMedia;
    };
    if (!waitFor(settled, kLoadDeadline))
        raise(err::InvalidProcedureCall, "El archivo de sonido «" + filePath +
                                             "» no terminó de cargarse en " +
                                             std::to_string(kLoadDeadline.count()) + " s");
    // A file that loads but reports no audio stream is rejected like an invalid one; an empty Qt
    // error text is replaced by a fixed reason.
    if (player.mediaStatus() == QMediaPlayer::InvalidMedia || !player.hasAudio()) {
        std::string why = player.errorString().toStdString();
        if (why.empty()) why = "no contiene sonido";
        raise(err::InvalidProcedureCall,
              "El archivo «" + filePath + "» no es un sonido que se pueda reproducir: " + why);
    }
    const std::int32_t handle = ++lastHandle;
    sounds_.emplace(handle, std::move(opened));
    return handle;
}

void Motor::Libera(std::int32_t soundHandle) {
    // Looked up first, so an unknown handle raises 5 instead of erase silently doing nothing;
    // erasing destroys the Sound, which stops it.
    sound(soundHandle);
    sounds_.erase(soundHandle);
}

void Motor::Reproduce(std::int32_t soundHandle, std::int32_t restart, std::int32_t /*Opciones*/) {
    QMediaPlayer& player = sound(soundHandle).player();
    // Any non-zero restart seeks to 0 before playing; with 0 playback continues from the current
    // position.
    if (restart != 0) player.setPosition(0);
    player.play();
}

void Motor::Detiene(std::int32_t soundHandle) {
    sound(soundHandle).player().stop();
}

void Motor::Pausa(std::int32_t soundHandle) {
    sound(soundHandle).player().pause();
}

void Motor::Continua(std::int32_t soundHandle) {
    QMediaPlayer& player = sound(soundHandle).player();
    // Only a paused sound resumes; a stopped or playing one is left as it is.
    if (player.playbackState() == QMediaPlayer::PausedState) player.play();
}

std::int32_t Motor::Duracion(std::int32_t soundHandle) {
    Sound& s = sound(soundHandle);
    if (s.player().duration() > 0) return toMilliseconds(s.player().duration());
    // Some files (an MP3 without a header that states its length) tell the
    // player their length only once it has played into them: measure it.
    if (!s.measured) s.measured = measureLength(s.file, std::chrono::seconds(5)).value_or(0);
    return toMilliseconds(*s.measured);
}

std::int32_t Motor::Posicion(std::int32_t soundHandle) {
    return toMilliseconds(sound(soundHandle).player().position());
}

void Motor::Ubica(std::int32_t soundHandle, std::int32_t milliseconds) {
    // Negative positions become 0.
    sound(soundHandle).player().setPosition(std::max<std::int32_t>(milliseconds, 0));
}

std::int32_t Motor::Estado(std::int32_t soundHandle) {
    switch (sound(soundHandle).player().playbackState()) {
        case QMediaPlayer::PlayingState:
            return 1;
        case QMediaPlayer::PausedState:
            return 2;
        // StoppedState and any other state report 0.
        default:
            return 0;
    }
}

void Motor::Volumen(std::int32_t soundHandle, std::int32_t level) {
    Sound& s = sound(soundHandle);
    // The handle is checked first, so an unknown handle raises before the range does; 101 or -1
    // raise 5.
    if (level < 0 || level > 100)
        raise(err::InvalidProcedureCall, "El volumen va de 0 a 100, no " + std::to_string(level));
    s.setVolume(level);
}

std::int32_t Motor::LeeVolumen(std::int32_t soundHandle) {
    return sound(soundHandle).volume();
}

void Motor::Repeticiones(std::int32_t soundHandle, std::int32_t times) {
    QMediaPlayer& player = sound(soundHandle).player();
    // 0 and negatives other than -1 raise 5; -1 loops without end, and 3 plays the file three
    // times.
    if (times < 1 && times != -1)
        raise(err::InvalidProcedureCall, "Repeticiones: 1 o más, o -1 sin fin");
    player.setLoops(times == -1 ? QMediaPlayer::Infinite : times);
}

std::int32_t Motor::Abiertos() const {
    return static_cast<std::int32_t>(sounds_.size());
}

std::string Motor::Salida() const {
    // Reads the environment switch at each call, not once at start.
    return silentOutput() ? "ninguna" : "predeterminada";
}

const com::MemberTable& Motor::memberTable() const {
    using com::in;
    using com::method;
    using com::ref;
    using Args = std::vector<Variant>;
    const auto self = [](com::Dispatch& d) -> Motor& { return static_cast<Motor&>(d); };
    // Operations on one sound: the handle first.
    const auto onSound = [self](const char* name, void (Motor::*op)(std::int32_t)) {
        return method(name, {in("Sonido", VarType::Long)}, VarType::Empty,
                      [self, op](com::Dispatch& d, Args& a) {
                          (self(d).*op)(a[0].asLong());
                          return Variant();
                      });
    };
    const auto query = [self](const char* name, std::int32_t (Motor::*op)(std::int32_t)) {
        return method(name, {in("Sonido", VarType::Long)}, VarType::Long,
                      [self, op](com::Dispatch& d, Args& a) {
                          return Variant((self(d).*op)(a[0].asLong()));
                      });
    };
    const auto setting = [self](const char* name, const char* value,
                                void (Motor::*op)(std::int32_t, std::int32_t)) {
        return method(name, {in("Sonido", VarType::Long), in(value, VarType::Long)}, VarType::Empty,
                      [self, op](com::Dispatch& d, Args& a) {
                          (self(d).*op)(a[0].asLong(), a[1].asLong());
                          return Variant();
                      });
    };
    // Entry order matches the positions in the header, Inicia 1 to Reproduce 18; clients such as
    // Audio call by position, so moving an entry changes which member a position reaches.
    static const com::MemberTable table({
        method("Inicia",
               {in("Ventana", VarType::Long), in("Formato", VarType::Long),
                com::optRef("Resultado", VarType::Variant)},
               VarType::Empty,
               [self](com::Dispatch& d, Args& a) {
                   self(d).Inicia(a[0].asLong(), a[1].asLong());
                   // Resultado is an optional by-reference slot and always gets 0, as in
                   // Reproduce.
                   a[2] = Variant(std::int32_t{0});
                   return Variant();
               }),
        method("Termina", {}, VarType::Empty,
               [self](com::Dispatch& d, Args&) {
                   self(d).Termina();
                   return Variant();
               }),
        onSound("Detiene", &Motor::Detiene),
        onSound("Pausa", &Motor::Pausa),
        onSound("Continua", &Motor::Continua),
        query("Duracion", &Motor::Duracion),
        query("Posicion", &Motor::Posicion),
        setting("Ubica", "Milisegundos", &Motor::Ubica),
        query("Estado", &Motor::Estado),
        setting("Volumen", "Nivel", &Motor::Volumen),
        query("LeeVolumen", &Motor::LeeVolumen),
        setting("Repeticiones", "Veces", &Motor::Repeticiones),
        method("Abiertos", {}, VarType::Long,
               [self](com::Dispatch& d, Args&) { return Variant(self(d).Abiertos()); }),
        method("Ventana", {}, VarType::Long,
               [self](com::Dispatch& d, Args&) { return Variant(self(d).Ventana()); }),
        method("Salida", {}, VarType::String,
               [self](com::Dispatch& d, Args&) { return Variant(self(d).Salida()); }),
        method(
            "Abre", {in("Archivo", VarType::String)}, VarType::Long,
            [self](com::Dispatch& d, Args& a) { return Variant(self(d).Abre(a[0].asString())); }),
        onSound("Libera", &Motor::Libera),
        method("Reproduce",
               {in("Sonido", VarType::Long), in("Reinicia", VarType::Long),
                in("Opciones", VarType::Long), com::optRef("Resultado", VarType::Variant)},
               VarType::Empty,
               [self](com::Dispatch& d, Args& a) {
                   self(d).Reproduce(a[0].asLong(), a[1].asLong(), a[2].asLong());
                   a[3] = Variant(std::int32_t{0});
                   return Variant();
               }),
    });
    return table;
}

}  // namespace corwin::media
