#pragma once
// The audio engine component Corwin_Audio.Motor: plays WAV and MP3 files
// through Qt Multimedia. Clients create it by class id and call it by the
// position of each operation in its interface:
//
//  pos  member        arguments                                     result
//   1   Inicia        Ventana (Long), Formato (Long), Resultado (ref) -
//   2   Termina       -                                              -
//   3   Detiene       Sonido (Long)                                  -
//   4   Pausa         Sonido                                         -
//   5   Continua      Sonido                                         -
//   6   Duracion      Sonido                                         Long: ms
//   7   Posicion      Sonido                                         Long: ms
//   8   Ubica         Sonido, Milisegundos (Long)                    -
//   9   Estado        Sonido                                         Long: 0 stopped, 1 playing, 2 paused
//  10   Volumen       Sonido, Nivel (Long, 0-100)                    -
//  11   LeeVolumen    Sonido                                         Long: 0-100
//  12   Repeticiones  Sonido, Veces (Long, -1 without end)           -
//  13   Abiertos      -                                              Long: sounds open
//  14   Ventana       -                                              Long: the window handle kept
//  15   Salida        -                                              String: "predeterminada" / "ninguna"
//  16   Abre          Archivo (String)                               Long: the sound's handle
//  17   Libera        Sonido                                         -
//  18   Reproduce     Sonido, Reinicia (Long), Opciones (Long), Resultado (ref) -
//
// Inicia keeps the client's window handle and the sample size it asks for
// (16 bits; the output picks its own format) and writes 0 into Resultado, as
// Reproduce does. Abre waits, at most kLoadDeadline, until the file is loaded,
// and takes Windows-style paths, found without regard to case. Reproduce
// returns at once; a non-zero Reinicia plays from the beginning. Termina stops
// and frees every sound; dropping the engine does the same.
//
// Errors of a call: 91 the engine is not started; 53 the file is missing;
// 5 an empty file, a file that is no sound the engine can decode or that does
// not load in time, a handle the engine never gave out (or already freed),
// a volume outside 0-100.
//
// The engine needs a Qt application object on the process: it uses the
// client's, or makes one the way every media library of the suite does (a
// widget application when a display is reachable, so later windows still
// show; else a core one). Waits process the calling thread's Qt events.
//
// With the environment variable CORWIN_AUDIO_OUTPUT=none, sounds play to a
// silent sink that keeps real time, never to a sound device: for tests.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

class CORWIN_EXPORT Motor : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;
    static constexpr std::chrono::seconds kLoadDeadline{10};

    Motor();
    ~Motor() override;
    Motor(const Motor&) = delete;
    Motor& operator=(const Motor&) = delete;

    void Inicia(std::int32_t window, std::int32_t format);
    void Termina();
    void Detiene(std::int32_t soundHandle);
    void Pausa(std::int32_t soundHandle);
    void Continua(std::int32_t soundHandle);
    std::int32_t Duracion(std::int32_t soundHandle);
    std::int32_t Posicion(std::int32_t soundHandle);
    void Ubica(std::int32_t soundHandle, std::int32_t milliseconds);
    std::int32_t Estado(std::int32_t soundHandle);
    void Volumen(std::int32_t soundHandle, std::int32_t level);
    std::int32_t LeeVolumen(std::int32_t soundHandle);
    void Repeticiones(std::int32_t soundHandle, std::int32_t times);
    std::int32_t Abiertos() const;
    std::int32_t Ventana() const { return window_; }
    std::string Salida() const;
    std::int32_t Abre(const std::string& filePath);
    void Libera(std::int32_t soundHandle);
    void Reproduce(std::int32_t soundHandle, std::int32_t restart, std::int32_t options);

    const com::MemberTable& memberTable() const override;

  private:
    class Sound;
    Sound& sound(std::int32_t handle);

    bool started_ = false;
    std::int32_t window_ = 0;
    std::int32_t format_ = 0;
    std::map<std::int32_t, std::unique_ptr<Sound>> sounds_;
};

}  // namespace corwin::media
