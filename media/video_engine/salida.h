#pragma once
// Corwin_Video.Salida: the video output. It prepares a window for drawing: on
// a Qt window it places a video widget over the window's picture area (the
// client area above its controls, kept so when the window or its controls
// move); on a headless window it only remembers the window. The player finds
// that widget through the window's handle and draws into it.
//
// Interface, by position:
//   1 Prepara(hWnd, Ancho, Alto, Bits, X, Y, Modo, Cuadros, ByRef Resultado)
//       the window with that handle is prepared; Ancho x Alto pixels is the
//       first size of the picture (it follows the window afterwards); Bits,
//       X, Y (-1: where the window puts it), Modo and Cuadros are accepted
//       as given (32, -1, -1, 0, 60). Resultado becomes 0. Error 5 for a
//       handle no live window has, or a size that is not positive.
//   2 Preparada() -> Long: the handle of the prepared window, 0 when none.
//   3 Libera(): the video widget is removed and the window forgotten;
//       nothing to do when no window is prepared.

#include <memory>

#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

class CORWIN_EXPORT Salida : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    Salida();
    ~Salida() override;

    void Prepara(std::int32_t hWnd, std::int32_t width, std::int32_t height);
    std::int32_t Preparada() const;
    void Libera();

    const com::MemberTable& memberTable() const override;

  private:
    struct Surface;
    std::unique_ptr<Surface> surface_;
};

}  // namespace corwin::media
