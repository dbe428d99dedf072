#pragma once
// Corwin_Video.Reproductor: the video player, over Qt Multimedia. It attaches
// to a window (drawing into the video widget the output placed there, or
// decoding without drawing when there is none), opens files as handle
// numbers, plays them without blocking the caller and positions them.
// Times are in milliseconds. The media opened last and not closed is the
// current one; the operations without a handle act on it. Handle numbers are
// unique in the process: a handle this player never gave out, or already
// closed, is an error of the call (error 5), except 0, which is no media and
// which closing ignores. With CORWIN_AUDIO_OUTPUT=none nothing is sent to a
// sound device; the volume is still kept and reported.
//
// Interface, by position:
//    1 Conecta(hWnd)            attach to the window with that handle (error 5
//                               when no live window has it)
//    2 Termina()                stop and close every media, detach
//    3 Pausa()                  pause the current media
//    4 Abre(Ruta) -> Long       open a file, waiting at most 10 seconds for it
//                               to load; error 53 when missing, 5 when it is
//                               not a regular file (a FIFO is refused without
//                               being opened), not a media the player can
//                               read, or does not load in time; it becomes
//                               the current media
//    5 Reproduce(Handle, Desde, Velocidad, Volumen, Bucles, Asincrono)
//                               play from Desde ms (0: where it stands), at
//                               Velocidad percent and Volumen 0-100 (0: as
//                               set), Bucles times (0 or 1: once); Asincrono
//                               True (-1) returns at once, False waits until
//                               the end (at most the length and 10 seconds)
//    6 Continua()               resume the current media
//    7 Detiene()                stop it and go back to its start
//    8 Estado() -> Long         0 stopped, 1 playing, 2 paused, -1 no media
//    9 AjustaVelocidad(Porcentaje)  playback rate in percent (10-400)
//   10 Velocidad() -> Long      the playback rate in percent
//   11 Volumen() -> Long        the volume, 0-100
//   12 Posicion() -> Long       the current media's position, ms (0 when none)
//   13 Longitud(Handle) -> Long the length in ms; -1 means the current media,
//                               0 when there is none
//   14 Silencio(Activo)         mute or unmute
//   15 AjustaVolumen(Valor)     the volume, 0-100 (clamped)
//   16 Abiertos() -> Long       how many media are open
//   17 Busca(Posicion)          seek the current media to Posicion ms
//   18 Cierra(Handle)           stop and close that media (0: nothing)
//   19 Tamano(Handle, ByRef Ancho, ByRef Alto)  the picture's size in pixels,
//                               0 x 0 for a media without a picture

#include <memory>
#include <string>

#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

class CORWIN_EXPORT Reproductor : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    Reproductor();
    ~Reproductor() override;

    void Conecta(std::int32_t hWnd);
    void Termina();
    std::int32_t Abre(const std::string& path);
    void Reproduce(std::int32_t handle, std::int32_t from, std::int32_t speed, std::int32_t volume,
                   std::int32_t loopCount, bool asynchronous);
    void Pausa();
    void Continua();
    void Detiene();
    std::int32_t Estado() const;
    void AjustaVelocidad(std::int32_t percent);
    std::int32_t Velocidad() const;
    std::int32_t Volumen() const;
    std::int32_t Posicion() const;
    std::int32_t Longitud(std::int32_t handle) const;
    void Silencio(bool active);
    void AjustaVolumen(std::int32_t value);
    std::int32_t Abiertos() const;
    void Busca(std::int32_t position);
    void Cierra(std::int32_t handle);
    void Tamano(std::int32_t handle, std::int32_t& width, std::int32_t& height);

    const com::MemberTable& memberTable() const override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace corwin::media
