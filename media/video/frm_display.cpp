/*
 * Builds FrmDisplay as a Qt widget from the shared control design and passes its events to
 * video::Display. DisplayForm makes one child per design entry (started timers, the group box,
 * sliders, a push button and labels). It places each one through QtControl's Left, Top, Width and
 * Height in the same twips the headless window uses. Button clicks, slider clicks and close go
 * through runEvent, which prints a failure rather than letting it escape the Qt event. makeWindow
 * falls back to the headless window when no window session exists, and returns a closer that acts
 * only while the form is alive.
 */
#include "media/video/frm_display.h"

#include <QAbstractSlider>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <iostream>

#include "runtime/vb_error.h"
#include "ui/qt/library_session.h"
#include "ui/qt/qt_window.h"

namespace corwin::media::video {

namespace {

// An error in a window event ends that event; it is written out, as nobody
// called the event to receive it.
template <class Step>
void runEvent(const char* event, Step&& step) {
    // If failureOf reports a failure, its number and description go to standard error; otherwise
    // nothing is printed.
    if (const auto failure = failureOf(std::forward<Step>(step)))
        std::cerr << "FrmDisplay " << event << ": error " << failure->number() << ": "
                  << failure->description() << "\n";
}

class DisplayForm : public QWidget {
  public:
    explicit DisplayForm(Display& display) : display_(display) {
        setObjectName("FrmDisplay");
        // Qt deletes the form once it closes, which is why frame_ and the closer's guard are
        // QPointers.
        setAttribute(Qt::WA_DeleteOnClose);
        QWidget* frame = nullptr;
        for (const ControlDesign& d : design()) {
            const std::string_view kind = d.kind;
            const QString name = QString::fromLatin1(d.name);
            if (kind == "Timer") {
                auto* timer = new QTimer(this);
                timer->setObjectName(name);
                timer->setInterval(kTimerInterval);
                timer->start();
                // Timers have no geometry, so they skip placement.
                continue;
            }
            QWidget* w = nullptr;
            if (kind == "Frame") {
                // Frame1 comes first in the design, so the sliders, button and labels made after
                // it become its children.
                w = frame = new QGroupBox(this);
            } else if (kind == "Slider") {
                w = slider(new QSlider(Qt::Horizontal, frame), name);
            } else if (kind == "CommandButton") {
                auto* button = new QPushButton(QString::fromUtf8(d.caption), frame);
                connect(button, &QPushButton::clicked, this,
                        [this] { runEvent("CmdFinalizar", [this] { display_.finalizar(); }); });
                w = button;
            } else {
                w = new QLabel(QString::fromUtf8(d.caption), frame);
            }
            w->setObjectName(name);
            // Placement uses the same twips properties as the headless window, so both show the
            // designed geometry.
            ui::qt::QtControl control(w);
            control.setProperty("Left", Variant(static_cast<double>(d.left)));
            control.setProperty("Top", Variant(static_cast<double>(d.top)));
            control.setProperty("Width", Variant(static_cast<double>(d.width)));
            control.setProperty("Height", Variant(static_cast<double>(d.height)));
        }
        frame_ = frame;
        // Watches Frame1's moves and resizes so the window can grow to keep it in view.
        frame->installEventFilter(this);
        // Slider2 is found by the object name set above. It spans 0..kSettingMax and starts at the
        // maximum.
        findChild<QSlider*>("Slider2")->setRange(0, kSettingMax);
        findChild<QSlider*>("Slider2")->setValue(kSettingMax);
        setWindowTitle("Videos");
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == frame_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            holdFrame();
        // Returning false lets Frame1 still handle its own move and resize.
        return false;
    }
    void resizeEvent(QResizeEvent*) override { holdFrame(); }

    void closeEvent(QCloseEvent* event) override {
        runEvent("Unload", [this] { display_.windowClosed(); });
        // Accepting lets the close go ahead, after which WA_DeleteOnClose deletes the form.
        event->accept();
    }

  private:
    // The sizes set in twips are the client area's, without the title bar
    // and borders they once included, so the window grows to hold Frame1.
    void holdFrame() {
        if (!frame_) return;
        // QRect::bottom is the last row inside, so a top of 100 and a height of 73 give 172 + 1 =
        // 173.
        const int bottom = frame_->geometry().bottom() + 1;
        // The window only grows here; it is never shrunk.
        if (height() < bottom) resize(width(), bottom);
    }

    QSlider* slider(QSlider* s, const QString& name) {
        // Slider1 is the position slider. Any other slider reports as Slider2.
        const bool position = name == QLatin1String("Slider1");
        const auto click = [this, position] {
            runEvent(position ? "Slider1_Click" : "Slider2_Click", [this, position] {
                if (position) {
                    display_.slider1Click();
                } else {
                    display_.slider2Click();
                }
            });
        };
        // A click: the handle let go, or a step on the groove, once the
        // value has moved.
        connect(s, &QAbstractSlider::sliderReleased, this, click);
        // actionTriggered fires before the value changes, so the click is deferred to a zero-delay
        // timer and reads the new value. SliderMove is skipped because a drag is reported by
        // sliderReleased.
        connect(s, &QAbstractSlider::actionTriggered, this, [this, click](int action) {
            if (action != QAbstractSlider::SliderMove) QTimer::singleShot(0, this, click);
        });
        return s;
    }

    Display& display_;
    // Becomes null if Frame1 is destroyed, and holdFrame checks for that.
    QPointer<QWidget> frame_;
};

}  // namespace

LoadedWindow makeWindow(Display& display) {
    // Without a window session, the same Display drives an in-memory window instead.
    if (!ui::qt::ensureWindowSession()) return makeHeadlessWindow(display);
    auto* form = new DisplayForm(display);
    auto window = std::make_shared<ui::qt::QtWindow>(form);
    // design()[2] is CmdFinalizar, so the first layout uses its designed width.
    const Layout first = layoutFor(kDefaultWidth, kDefaultHeight, design()[2].width);
    window->setProperty("Width", Variant(static_cast<double>(first.windowWidth)));
    window->setProperty("Height", Variant(static_cast<double>(first.windowHeight)));
    // The form may already have deleted itself on close. In that case the guard is null and the
    // closer does nothing.
    QPointer<QWidget> guard(form);
    return {window, [guard] {
                if (guard) guard->close();
            }};
}

}  // namespace corwin::media::video
