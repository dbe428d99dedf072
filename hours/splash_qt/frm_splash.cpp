#include "hours/splash_qt/frm_splash.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "hours/core/splash_layout.h"
#include "hours/core/splash_shadow.h"
#include "runtime/vb_error.h"
#include "ui/message_box.h"
#include "ui/qt/fitted_label.h"
#include "ui/qt/qt_window.h"

namespace corwin::hours::qt {

namespace {

// The canvas p: keeps the picture it was given, the desktop copy with the
// shadow, on a plain background until then.
class SplashCanvas : public QLabel {
  public:
    explicit SplashCanvas(QWidget* parent) : QLabel(parent) {
        setAutoFillBackground(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    void setImage(const QImage& image) { setPixmap(QPixmap::fromImage(image)); }
};

// The panel pM with the product artwork: a soft gradient and a clock face
// drawn from shapes, so the window needs no picture file.
class SplashPanel : public QWidget {
  public:
    explicit SplashPanel(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient background(0, 0, width(), height());
        background.setColorAt(0, QColor(236, 242, 248));
        background.setColorAt(1, QColor(196, 212, 230));
        painter.fillRect(rect(), background);

        // Overlapping rings behind the clock.
        const QPointF centre(width() - 88, 88);
        for (int i = 0; i < 3; ++i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(40, 90, 150, 40 + 20 * i));
            painter.drawEllipse(centre + QPointF(18 - 18 * i, 6 * i), 70 - 12 * i, 70 - 12 * i);
        }
        painter.setBrush(QColor(250, 250, 252));
        painter.setPen(QPen(QColor(30, 60, 110), 3));
        painter.drawEllipse(centre, 44, 44);
        for (int hour = 0; hour < 12; ++hour) {
            const double angle = hour * M_PI / 6;
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.setPen(QPen(QColor(30, 60, 110), hour % 3 == 0 ? 3 : 1.5));
            painter.drawLine(centre + direction * 36, centre + direction * 41);
        }
        painter.setPen(QPen(QColor(30, 60, 110), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, centre + QPointF(0, -26));
        painter.setPen(QPen(QColor(190, 60, 40), 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, centre + QPointF(20, 12));

        painter.setPen(QPen(QColor(30, 60, 110), 2));
        painter.drawLine(24, 86, width() - 190, 86);
        painter.setPen(QPen(QColor(120, 140, 170), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QImage toImage(const PixelCanvas& canvas) {
    QImage image(canvas.width(), canvas.height(), QImage::Format_RGB32);
    for (int y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            const Rgb p = canvas.pixel(x, y);
            line[x] = qRgb(p.red, p.green, p.blue);
        }
    }
    return image;
}

PixelCanvas toCanvas(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    PixelCanvas canvas(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            canvas.setPixel(x, y,
                            Rgb{static_cast<std::uint8_t>(qRed(line[x])),
                                static_cast<std::uint8_t>(qGreen(line[x])),
                                static_cast<std::uint8_t>(qBlue(line[x]))});
    }
    return canvas;
}

// Whole pixels, halves to even, as the window system's coordinates take them.
int nearest(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// Only X11 lets a window put itself in front; elsewhere Qt merely warns.
void bringToFront(QWidget* window) {
    if (QGuiApplication::platformName() == "xcb") window->raise();
}

// Lets the window system catch up, so what the window covered is painted
// again before the screen is copied.
void letScreenSettle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    QApplication::processEvents();
}

}  // namespace

SplashForm::SplashForm() {
    setObjectName("Frm_Splash");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(splash::kCanvasWidth, splash::kCanvasHeight);

    canvas_ = new SplashCanvas(this);
    canvas_->setObjectName("p");
    ui::qt::setKind(canvas_, "PictureBox");
    canvas_->setGeometry(0, 0, splash::kCanvasWidth, splash::kCanvasHeight);

    // Step 1 of the opening: the panel at the canvas's centre.
    auto* panel = new SplashPanel(canvas_);
    panel->setObjectName("pM");
    ui::qt::setKind(panel, "PictureBox");
    panel->setGeometry(splash::kCanvasWidth / 2 - splash::kPanelWidth / 2,
                       splash::kCanvasHeight / 2 - splash::kPanelHeight / 2, splash::kPanelWidth,
                       splash::kPanelHeight);

    for (const splash::PanelControl& spec : splash::panelControls()) {
        QWidget* widget = nullptr;
        if (spec.kind == "CommandButton") {
            auto* button = new QPushButton(QString::fromStdString(spec.caption), panel);
            button->setAutoDefault(false);
            widget = button;
        } else {
            // Product and company names can be longer than their lines.
            auto* label = new ui::qt::FittedLabel(QString::fromStdString(spec.caption), panel);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(spec.height > 30 && spec.name == "lblCopyrightStuff");
            label->setStyleSheet("color: #1e3c6e;");
            widget = label;
        }
        widget->setObjectName(QString::fromStdString(spec.name));
        QFont font = widget->font();
        font.setPointSize(spec.pointSize);
        font.setBold(spec.bold);
        widget->setFont(font);
        widget->setGeometry(spec.left, spec.top, spec.width, spec.height);
    }

    timer_ = new QTimer(this);
    timer_->setObjectName("Timer0");
    timer_->setSingleShot(true);
    // A coarse timer may fire up to 5 % early or late; the window closes at
    // its 12,345 ms to within a few milliseconds.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, this, [] { closeSplash(SplashClose::Timer); });

    auto* ok = findChild<QPushButton*>("CmdSalida");
    auto* system = findChild<QPushButton*>("CmdSystem");
    QObject::connect(ok, &QPushButton::clicked, this, [] { closeSplash(SplashClose::Ok); });
    QObject::connect(system, &QPushButton::clicked, this, [] {
        // Nobody called us to hand an error to: the user sees it.
        if (const auto failure = failureOf([] { closeSplash(SplashClose::InfoSys); }))
            ui::messageBox(failure->description(), ui::Buttons::OK, ui::Icon::Critical,
                           "Vantor_DLL");
    });
}

void SplashForm::start(const SplashTexts& texts) {
    buildShadow();

    timer_->start(splashInterval());
    findChild<QLabel*>("lblCopyright")->setText(QString::fromStdString(texts.copyright));
    findChild<QLabel*>("lblVersion")->setText(QString::fromStdString(texts.version));
    findChild<QLabel*>("lblAppName")->setText(QString::fromStdString(texts.product));
    findChild<QLabel*>("Label2")->setText(
        QString::fromStdString(splashCompanyCaption(texts.company)));
    ui::qt::refitLabels(this);
    auto* ok = findChild<QPushButton*>("CmdSalida");
    ok->setDefault(true);
    ok->setFocus();
    open_ = true;
}

void SplashForm::buildShadow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // Where the window stands when it is centred on the screen.
    const QPoint centred(desktop.x() + nearest(desktop.width() / 2.0 - width() / 2.0),
                         desktop.y() + nearest(desktop.height() / 2.0 - height() / 2.0));
    move(centred);
    show();
    bringToFront(this);
    QApplication::processEvents();

    // Out of the way while the desktop behind it is copied.
    const QPoint home = pos();
    move(desktop.right() + 8, desktop.bottom() + 8);
    letScreenSettle();
    PixelCanvas canvas = toCanvas(desktopCopy(centred));
    blendShadow(canvas);
    static_cast<SplashCanvas*>(canvas_)->setImage(toImage(canvas));
    move(home);
    bringToFront(this);
    activateWindow();
}

QImage SplashForm::desktopCopy(const QPoint& origin) {
    QImage plain(width(), height(), QImage::Format_RGB32);
    plain.fill(palette().window().color());
    // Only the X11 window system hands out the screen's pixels; elsewhere
    // (Wayland, offscreen) the copy would be empty or our own windows.
    if (QGuiApplication::platformName() != "xcb") return plain;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return plain;
    const QPixmap copy = screen->grabWindow(0, origin.x() - screen->geometry().x(),
                                            origin.y() - screen->geometry().y(), width(), height());
    if (copy.isNull()) return plain;
    QImage image = copy.toImage().convertToFormat(QImage::Format_RGB32);
    // A high-density screen hands out more pixels than the window has.
    if (image.size() != plain.size()) image = image.scaled(plain.size());
    return image;
}

bool SplashForm::finish() {
    if (!open_) return false;
    open_ = false;
    timer_->stop();
    close();
    return true;
}

void SplashForm::keyPressEvent(QKeyEvent* event) {
    // Enter presses the default button; Escape means nothing here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace corwin::hours::qt
