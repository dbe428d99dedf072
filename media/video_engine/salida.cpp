/*
 * Prepares a window for drawing video: on a Qt window it places a QVideoWidget as a direct child,
 * beneath the other controls, and an AreaKeeper resizes that widget whenever the window or its
 * direct children are resized, moved or shown. A Surface owns the widget and the keeper, and holds
 * the window's handle, which is all a headless window gets. Only one surface exists per Salida:
 * preparing again or releasing destroys the previous one, removing the filter before the widget.
 * The member table takes nine arguments but passes only the handle and the size on.
 */
#include "media/video_engine/salida.h"

#include <QEvent>
#include <QPointer>
#include <QVideoWidget>
#include <QWidget>
#include <algorithm>

#include "runtime/vb_error.h"
#include "ui/qt/qt_window.h"

namespace corwin::media {

const char* const Salida::kProgId = "Corwin_Video.Salida";
const char* const Salida::kClassId = "{7DC5E921-FB13-476D-A72F-D57D3641CD77}";
const char* const Salida::kInterfaceId = "{D9012815-D64A-4962-953A-EEE5589AC21A}";

namespace {

// Keeps the video widget over the picture area: the window's client area
// above its other widgets, as the window and its controls move.
class AreaKeeper : public QObject {
  public:
    AreaKeeper(QWidget* window, QVideoWidget* video) : window_(window), video_(video) {
        window->installEventFilter(this);
        // Only the direct children present at this point are filtered.
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != video) child->installEventFilter(this);
    }

    void place() {
        if (!window_ || !video_) return;
        int bottom = window_->height();
        for (QWidget* child : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != video_ && !child->isHidden()) bottom = std::min(bottom, child->y());
        // The height never drops below 1, even when a control sits at y 0.
        video_->setGeometry(0, 0, window_->width(), std::max(bottom, 1));
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto t = event->type();
        if (t == QEvent::Resize || t == QEvent::Move || t == QEvent::Show) place();
        // Returning false lets every event still reach its widget.
        return false;
    }

  private:
    QPointer<QWidget> window_;
    QPointer<QVideoWidget> video_;
};

}  // namespace

struct Salida::Surface {
    std::int32_t handle = 0;
    QPointer<QVideoWidget> video;
    std::unique_ptr<AreaKeeper> keeper;

    ~Surface() {
        // The keeper goes first, so its filter is gone before the widget is deleted.
        keeper.reset();
        // The window may be gone already, and the widget with it.
        delete video.data();
    }
};

Salida::Salida() = default;
Salida::~Salida() = default;

void Salida::Prepara(std::int32_t hWnd, std::int32_t width, std::int32_t height) {
    ui::Window* window = ui::windowByHandle(hWnd);
    if (!window) raise(err::InvalidProcedureCall, "Ventana desconocida: " + std::to_string(hWnd));
    // Both checks run before the previous surface is dropped, so a failing call keeps the old one.
    if (width <= 0 || height <= 0) raise(err::InvalidProcedureCall, "Tamaño de imagen no válido");
    // The old widget is removed before the new one is placed, so the player's direct-child lookup
    // finds only the new one.
    surface_.reset();
    auto surface = std::make_unique<Surface>();
    surface->handle = hWnd;
    auto* qtWindow = dynamic_cast<ui::qt::QtWindow*>(window);
    if (QWidget* widget = qtWindow ? qtWindow->widget() : nullptr) {
        surface->video = new QVideoWidget(widget);
        surface->video->setGeometry(0, 0, width, height);
        // lower() keeps the window's existing controls drawn above the video.
        surface->video->lower();
        surface->video->show();
        // The keeper does not place the widget right away. Width x height holds until the next
        // resize, move or show event.
        surface->keeper = std::make_unique<AreaKeeper>(widget, surface->video);
    }
    surface_ = std::move(surface);
}

std::int32_t Salida::Preparada() const {
    return surface_ ? surface_->handle : 0;
}

void Salida::Libera() {
    surface_.reset();
}

const com::MemberTable& Salida::memberTable() const {
    using com::in;
    using com::ref;
    static const com::MemberTable table({
        com::method("Prepara",
                    {in("hWnd", VarType::Long), in("Ancho", VarType::Long),
                     in("Alto", VarType::Long), in("Bits", VarType::Long), in("X", VarType::Long),
                     in("Y", VarType::Long), in("Modo", VarType::Long),
                     in("Cuadros", VarType::Long), ref("Resultado", VarType::Long)},
                    VarType::Empty,
                    [](com::Dispatch& d, std::vector<Variant>& a) {
                        // Only hWnd, Ancho and Alto are used; Bits, X, Y, Modo and Cuadros are
                        // read by no code here.
                        static_cast<Salida&>(d).Prepara(a[0].asLong(), a[1].asLong(),
                                                        a[2].asLong());
                        a[8] = Variant(std::int32_t{0});
                        return Variant();
                    }),
        com::method("Preparada", {}, VarType::Long,
                    [](com::Dispatch& d, std::vector<Variant>&) {
                        return Variant(static_cast<Salida&>(d).Preparada());
                    }),
        com::method("Libera", {}, VarType::Empty,
                    [](com::Dispatch& d, std::vector<Variant>&) {
                        static_cast<Salida&>(d).Libera();
                        return Variant();
                    }),
    });
    return table;
}

}  // namespace corwin::media
