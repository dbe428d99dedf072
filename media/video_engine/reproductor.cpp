/*
 * Keeps a set of open media, each a Qt player with its own sink and, unless sound is off, its own
 * audio output, keyed by a handle number; one of them is current. Opening loads a file
 * synchronously by running the thread's events until the player reports a settled status, and a
 * synchronous play waits the same way. Only the current media is routed to the attached video
 * widget; making another one current stops the previous one and sends it back to its own sink.
 * Rate, volume and mute live in the shared state and are applied to every open media and to each
 * one opened later.
 */
#include "media/video_engine/reproductor.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>
#include <QVideoWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "runtime/file_system.h"
#include "runtime/member_binding.h"
#include "runtime/vb_error.h"
#include "ui/qt/library_session.h"
#include "ui/qt/qt_window.h"

namespace corwin::media {

const char* const Reproductor::kProgId = "Corwin_Video.Reproductor";
const char* const Reproductor::kClassId = "{B0AF866B-28DA-4FD2-AE0C-D5EE806DA433}";
const char* const Reproductor::kInterfaceId = "{1B19DE92-0F0A-4712-850A-178FD9C69A33}";

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLoadLimit = 10s;
constexpr auto kFirstFrameLimit = 5s;

// Handle numbers are unique in the process, so one player never takes
// another's handle for its own.
std::atomic<std::int32_t> nextHandle{1};

bool soundOff() {
    const char* output = std::getenv("CORWIN_AUDIO_OUTPUT");
    return output && std::strcmp(output, "none") == 0;
}

// Runs the thread's events until `done` holds or the limit passes; whether
// it held.
template <class Done>
bool waitUntil(Done done, Clock::duration limit) {
    // The loop runs in slices of at most 50 ms, checking `done` before each slice. A 10 s limit
    // allows about 200 slices, and a condition that already holds returns true without running any
    // events.
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        QEventLoop loop;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::min<Clock::duration>(left, 50ms)),
                           &loop, &QEventLoop::quit);
        // A fresh nested loop per slice lets the timer quit it even when no other event arrives.
        loop.exec();
    }
    return true;
}

[[noreturn]] void unknownHandle(std::int32_t handle) {
    raise(err::InvalidProcedureCall,
          "Identificador de video desconocido: " + std::to_string(handle));
}

[[noreturn]] void noMedia() {
    raise(err::InvalidProcedureCall, "No hay un video abierto");
}

std::int32_t toLong(qint64 value) {
    // Negative values become 0 and larger values are capped. For example, 3,000,000,000 ms is
    // reported as 2147483647.
    return static_cast<std::int32_t>(std::clamp<qint64>(value, 0, INT32_MAX));
}

// One open file. The player goes first when it is destroyed: it uses the
// others.
struct Media {
    // Equals this media's key in State::media. It starts at 1, so 0 never names an open media.
    std::int32_t handle = 0;
    std::unique_ptr<QAudioOutput> audio;
    std::unique_ptr<QVideoSink> sink;  // frames go here when no window draws them
    std::unique_ptr<QMediaPlayer> player;
};

}  // namespace

struct Reproductor::State {
    QPointer<QVideoWidget> surface;
    // Ordered by handle. Handles only increase, so the last entry is the most recently opened
    // media still open.
    std::map<std::int32_t, std::unique_ptr<Media>> media;
    // 0 means no current media. find(0) always misses, because handles start at 1.
    std::int32_t current = 0;
    std::int32_t volume = 100;
    // Percent, as stored by AjustaVelocidad: 100 is normal speed, and it is divided by 100 before
    // being applied.
    std::int32_t rate = 100;
    bool muted = false;

    Media& find(std::int32_t handle) {
        const auto it = media.find(handle);
        if (it == media.end()) unknownHandle(handle);
        return *it->second;
    }
    Media& currentMedia() {
        if (current == 0) noMedia();
        return find(current);
    }
    const Media* currentOrNull() const {
        const auto it = media.find(current);
        return it == media.end() ? nullptr : it->second.get();
    }

    // Once the widget is deleted, the QPointer reads null and frames go back to the media's own
    // sink.
    QVideoSink* sinkOf(Media& m) { return surface ? surface->videoSink() : m.sink.get(); }

    // The current media draws into the window's surface; the others draw nowhere.
    void makeCurrent(Media& m) {
        // Without this return, making the current media current again would stop it.
        if (current == m.handle) return;
        if (auto it = media.find(current); it != media.end()) {
            it->second->player->stop();
            it->second->player->setVideoOutput(it->second->sink.get());
        }
        current = m.handle;
        route(m);
    }
    void route(Media& m) {
        if (surface) {
            m.player->setVideoOutput(surface.data());
        } else {
            m.player->setVideoOutput(m.sink.get());
        }
    }
    void applyAudio(Media& m) {
        if (!m.audio) return;
        // Volume 75 becomes 0.75f. Media without an audio output keep no volume of their own; the
        // stored value still reaches those opened later.
        m.audio->setVolume(static_cast<float>(volume) / 100.0f);
        m.audio->setMuted(muted);
    }
};

Reproductor::Reproductor() : state_(std::make_unique<State>()) {}

Reproductor::~Reproductor() = default;

void Reproductor::Conecta(std::int32_t hWnd) {
    ui::Window* window = ui::windowByHandle(hWnd);
    if (!window) raise(err::InvalidProcedureCall, "Ventana desconocida: " + std::to_string(hWnd));
    // The event loop must exist before any Qt video object is touched here.
    ui::qt::ensureEventLoop();
    auto* qtWindow = dynamic_cast<ui::qt::QtWindow*>(window);
    QWidget* widget = qtWindow ? qtWindow->widget() : nullptr;
    state_->surface =
        widget ? widget->findChild<QVideoWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // Reroutes the current media so it draws into the newly found widget, or back to its sink.
    if (auto it = state_->media.find(state_->current); it != state_->media.end())
        state_->route(*it->second);
}

void Reproductor::Termina() {
    // Every player is stopped before clear() destroys it.
    for (auto& [handle, m] : state_->media) m->player->stop();
    state_->media.clear();
    state_->current = 0;
    state_->surface = nullptr;
}

std::int32_t Reproductor::Abre(const std::string& path) {
    // Found whatever the case of its name, as the audio engine finds sounds.
    const std::string file = path.empty() ? path : resolveNoCase(path).string();
    // An empty path skips the lookup and fails here as a missing file.
    if (file.empty() || !fileExists(file))
        raise(err::FileNotFound, "No se encuentra el archivo de video: " + path);
    // Looked at, never opened: the player would wait on a FIFO past the load
    // limit, and its thread with it, so one is refused here (as the audio
    // engine refuses one).
    std::error_code notRegular;
    // A status error also makes is_regular_file return false, so an entry that cannot be examined
    // is refused the same way.
    if (!std::filesystem::is_regular_file(file, notRegular))
        raise(err::InvalidProcedureCall, "El archivo de video no es un archivo común: " + path);
    // The event loop is made before the Qt objects below, because waitUntil runs it.
    ui::qt::ensureEventLoop();
    auto m = std::make_unique<Media>();
    // The number is taken before loading, so a load that fails uses one up without reusing it.
    m->handle = nextHandle++;
    m->sink = std::make_unique<QVideoSink>();
    m->player = std::make_unique<QMediaPlayer>();
    if (!soundOff()) {
        m->audio = std::make_unique<QAudioOutput>();
        m->player->setAudioOutput(m->audio.get());
        // Applies the stored volume and mute, so a media opened after AjustaVolumen or Silencio
        // starts with those settings.
        state_->applyAudio(*m);
    }
    m->player->setVideoOutput(m->sink.get());
    // The stored rate is applied at once, so a media opened after AjustaVelocidad plays at that
    // rate.
    m->player->setPlaybackRate(state_->rate / 100.0);
    QString failure;
    const auto watch = QObject::connect(m->player.get(), &QMediaPlayer::errorOccurred,
                                        [&failure](QMediaPlayer::Error, const QString& text) {
                                            // Empty error text is replaced so that isEmpty() still
                                            // signals that an error occurred.
                                            failure =
                                                text.isEmpty() ? QStringLiteral("error") : text;
                                        });
    m->player->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    const bool settled = waitUntil(
        [&] {
            const auto s = m->player->mediaStatus();
            return !failure.isEmpty() || s == QMediaPlayer::LoadedMedia ||
                   s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::BufferedMedia;
        },
        kLoadLimit);
    // Disconnected before `failure` leaves scope, so later player errors never write into it.
    QObject::disconnect(watch);
    // Errors are checked before the timeout, so a reported failure gives its own message even when
    // the load also ran out of time.
    if (!failure.isEmpty() || m->player->mediaStatus() == QMediaPlayer::InvalidMedia)
        raise(err::InvalidProcedureCall,
              "El archivo no se puede reproducir como video: " + path +
                  (failure.isEmpty() ? "" : " (" + failure.toStdString() + ")"));
    if (!settled) raise(err::InvalidProcedureCall, "El video no terminó de cargarse: " + path);
    Media& opened = *m;
    // The reference stays valid after the move, because it points at the heap object, not at `m`.
    state_->media.emplace(opened.handle, std::move(m));
    // The previously current media is stopped and detached from the widget.
    state_->makeCurrent(opened);
    return opened.handle;
}

void Reproductor::Reproduce(std::int32_t handle, std::int32_t from, std::int32_t speed,
                            std::int32_t volume, std::int32_t loopCount, bool asynchronous) {
    Media& m = state_->find(handle);
    // Playing a media that is not current first stops the one that was.
    state_->makeCurrent(m);
    // Zero or negative keeps the current setting. The new rate also goes to every other open
    // media.
    if (speed > 0) AjustaVelocidad(speed);
    if (volume > 0) AjustaVolumen(volume);
    if (from > 0) m.player->setPosition(from);
    // Loop counts of 0 and 1 both play once; 3 plays three times.
    const int loops = std::max(loopCount, 1);
    m.player->setLoops(loops);
    m.player->play();
    if (asynchronous) return;
    // duration() reads 0 when the length is unknown, which leaves only the 10 s margin. Example: a
    // 30 s file played twice waits at most 60 s + 10 s = 70 s.
    const auto length = std::chrono::milliseconds(m.player->duration()) * loops;
    QMediaPlayer* player = m.player.get();
    // When the limit passes, the call returns without stopping playback.
    waitUntil([player] { return player->playbackState() == QMediaPlayer::StoppedState; },
              length + kLoadLimit);
}

void Reproductor::Pausa() {
    state_->currentMedia().player->pause();
}

void Reproductor::Continua() {
    state_->currentMedia().player->play();
}

void Reproductor::Detiene() {
    state_->currentMedia().player->stop();
}

std::int32_t Reproductor::Estado() const {
    const Media* m = state_->currentOrNull();
    if (!m) return -1;
    // Any state other than playing or paused is reported as stopped (0).
    switch (m->player->playbackState()) {
        case QMediaPlayer::PlayingState:
            return 1;
        case QMediaPlayer::PausedState:
            return 2;
        case QMediaPlayer::StoppedState:
            break;
    }
    return 0;
}

void Reproductor::AjustaVelocidad(std::int32_t percent) {
    // Example: 5 becomes 10, 1000 becomes 400, and 150 plays at 1.5x.
    state_->rate = std::clamp(percent, 10, 400);
    for (auto& [handle, m] : state_->media) m->player->setPlaybackRate(state_->rate / 100.0);
}

std::int32_t Reproductor::Velocidad() const {
    return state_->rate;
}

std::int32_t Reproductor::Volumen() const {
    return state_->volume;
}

std::int32_t Reproductor::Posicion() const {
    const Media* m = state_->currentOrNull();
    return m ? toLong(m->player->position()) : 0;
}

std::int32_t Reproductor::Longitud(std::int32_t handle) const {
    if (handle == -1) {
        const Media* m = state_->currentOrNull();
        return m ? toLong(m->player->duration()) : 0;
    }
    // Any other handle, including 0, must be open, or error 5 is raised.
    return toLong(state_->find(handle).player->duration());
}

void Reproductor::Silencio(bool active) {
    // Stored even with nothing open, and applied to media opened later.
    state_->muted = active;
    for (auto& [handle, m] : state_->media) state_->applyAudio(*m);
}

void Reproductor::AjustaVolumen(std::int32_t value) {
    // Example: 150 is stored as 100, and -5 as 0.
    state_->volume = std::clamp(value, 0, 100);
    for (auto& [handle, m] : state_->media) state_->applyAudio(*m);
}

std::int32_t Reproductor::Abiertos() const {
    return static_cast<std::int32_t>(state_->media.size());
}

void Reproductor::Busca(std::int32_t position) {
    // A negative position seeks to the start.
    state_->currentMedia().player->setPosition(std::max(position, 0));
}

void Reproductor::Cierra(std::int32_t handle) {
    if (handle == 0) return;
    // find raises for an unknown handle before anything is erased. Erasing destroys that media's
    // player and outputs.
    state_->find(handle).player->stop();
    state_->media.erase(handle);
    if (state_->current != handle) return;
    state_->current = 0;
    // The newest remaining media becomes current but is not started. Example: with 3, 4 and 5 open
    // and 5 current, closing 5 makes 4 current, while closing 4 leaves 5 current.
    if (!state_->media.empty()) state_->makeCurrent(*state_->media.rbegin()->second);
}

void Reproductor::Tamano(std::int32_t handle, std::int32_t& width, std::int32_t& height) {
    Media& m = state_->find(handle);
    // The container's resolution comes first, then each video track's, until one is valid.
    QSize size = m.player->metaData().value(QMediaMetaData::Resolution).toSize();
    for (const QMediaMetaData& track : m.player->videoTracks()) {
        if (size.isValid()) break;
        size = track.value(QMediaMetaData::Resolution).toSize();
    }
    if (!size.isValid() && m.player->hasVideo()) {
        // Some files tell their size only with their first frame.
        QVideoSink* sink = state_->sinkOf(m);
        // Only the current media's player feeds the sink that sinkOf returns. A non-current media
        // draws into its own sink, which may differ from that one.
        if (sink && state_->current == m.handle) {
            const bool stopped = m.player->playbackState() == QMediaPlayer::StoppedState;
            // A stopped player delivers no frame, so it is paused briefly and then stopped again
            // afterwards.
            if (stopped) m.player->pause();
            waitUntil([sink] { return sink->videoSize().isValid(); }, kFirstFrameLimit);
            size = sink->videoSize();
            if (stopped) m.player->stop();
        }
    }
    // An invalid size, such as a media without a picture or no frame within 5 s, is reported as 0
    // x 0.
    width = size.isValid() ? size.width() : 0;
    height = size.isValid() ? size.height() : 0;
}

const com::MemberTable& Reproductor::memberTable() const {
    using com::arg;
    using com::bindMethod;
    using com::refArg;
    // The entries follow the header's interface numbering, from 1 Conecta to 19 Tamano. Ancho and
    // Alto are bound by reference so Tamano's outputs reach the caller.
    static const com::MemberTable table({
        bindMethod<&Reproductor::Conecta>("Conecta", arg("hWnd")),
        bindMethod<&Reproductor::Termina>("Termina"),
        bindMethod<&Reproductor::Pausa>("Pausa"),
        bindMethod<&Reproductor::Abre>("Abre", arg("Ruta")),
        bindMethod<&Reproductor::Reproduce>("Reproduce", arg("Handle"), arg("Desde"),
                                            arg("Velocidad"), arg("Volumen"), arg("Bucles"),
                                            arg("Asincrono")),
        bindMethod<&Reproductor::Continua>("Continua"),
        bindMethod<&Reproductor::Detiene>("Detiene"),
        bindMethod<&Reproductor::Estado>("Estado"),
        bindMethod<&Reproductor::AjustaVelocidad>("AjustaVelocidad", arg("Porcentaje")),
        bindMethod<&Reproductor::Velocidad>("Velocidad"),
        bindMethod<&Reproductor::Volumen>("Volumen"),
        bindMethod<&Reproductor::Posicion>("Posicion"),
        bindMethod<&Reproductor::Longitud>("Longitud", arg("Handle")),
        bindMethod<&Reproductor::Silencio>("Silencio", arg("Activo")),
        bindMethod<&Reproductor::AjustaVolumen>("AjustaVolumen", arg("Valor")),
        bindMethod<&Reproductor::Abiertos>("Abiertos"),
        bindMethod<&Reproductor::Busca>("Busca", arg("Posicion")),
        bindMethod<&Reproductor::Cierra>("Cierra", arg("Handle")),
        bindMethod<&Reproductor::Tamano>("Tamano", arg("Handle"), refArg("Ancho"), refArg("Alto")),
    });
    return table;
}

}  // namespace corwin::media
