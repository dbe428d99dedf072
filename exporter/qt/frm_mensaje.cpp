#include "exporter/qt/frm_mensaje.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "exporter/qt/frm_main.h"
#include "ui/qt/qt_window.h"

namespace corwin::exporter::windows {

namespace {
// The notice's height, as the constructor makes it, without the line of
// terminals not read.
constexpr int kNoticeHeight = 64;
}  // namespace

MessageForm::MessageForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Frm_Mensaje");
    setWindowTitle(QString::fromUtf8(kMainCaption));

    image = new QLabel(this);
    image->setObjectName("Image1");
    ui::qt::setKind(image, "Image");
    image->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    image->setGeometry(16, 16, 32, 32);

    label = new QLabel(QString::fromUtf8(kNoticeText), this);
    label->setObjectName("Label1");
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    font.setBold(true);
    label->setFont(font);
    label->adjustSize();
    label->move(64, 32 - label->height() / 2);
    resize(label->x() + label->width() + 24, 64);

    unreadLine = new QLabel(this);
    unreadLine->setObjectName("Label2");
    QPalette palette = unreadLine->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    unreadLine->setPalette(palette);
    unreadLine->hide();

    timer = new QTimer(this);
    timer->setObjectName("Timer1");
    timer->setInterval(kNoticeMilliseconds);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &QWidget::close);
}

void MessageForm::setUnreadLine(const std::string& text) {
    if (text.empty()) {
        unreadLine->clear();
        unreadLine->hide();
        resize(width(), kNoticeHeight);
        return;
    }
    unreadLine->setText(QString::fromStdString(text));
    unreadLine->adjustSize();
    unreadLine->move(label->x(), kNoticeHeight - 8);
    unreadLine->show();
    resize(std::max(width(), unreadLine->x() + unreadLine->width() + 24),
           unreadLine->y() + unreadLine->height() + 16);
}

void MessageForm::showEvent(QShowEvent* event) {
    // Each showing is centred on the screen's free area (its inside: the
    // frame is the window system's) and gets its full 30 seconds.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    timer->start();
    QWidget::showEvent(event);
}

void MessageForm::closeEvent(QCloseEvent* event) {
    timer->stop();
    event->accept();
    emit closed();
}

}  // namespace corwin::exporter::windows
