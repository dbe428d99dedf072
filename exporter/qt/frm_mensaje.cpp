#include "exporter/qt/frm_mensaje.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "exporter/qt/frm_main.h"
#include "ui/qt/qt_window.h"

namespace corwin::exporter::windows {

Frm_Mensaje::Frm_Mensaje(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Frm_Mensaje");
    setWindowTitle(QString::fromUtf8(kMainCaption));

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    ui::qt::setKind(Image1, "Image");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    Image1->setGeometry(16, 16, 32, 32);

    Label1 = new QLabel(QString::fromUtf8(kNoticeText), this);
    Label1->setObjectName("Label1");
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    font.setBold(true);
    Label1->setFont(font);
    Label1->adjustSize();
    Label1->move(64, 32 - Label1->height() / 2);
    resize(Label1->x() + Label1->width() + 24, 64);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(kNoticeMilliseconds);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &QWidget::close);
}

void Frm_Mensaje::showEvent(QShowEvent* event) {
    // Each showing is centred on the screen's free area (its inside: the
    // frame is the window system's) and gets its full 30 seconds.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    Timer1->start();
    QWidget::showEvent(event);
}

void Frm_Mensaje::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    event->accept();
    emit closed();
}

}  // namespace corwin::exporter::windows
