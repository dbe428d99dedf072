#include "ui/qt/gui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>
#include <utility>

namespace corwin::ui::qt {

bool onGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void runOnGuiThread(const std::function<void()>& call) {
    if (onGuiThread()) {
        call();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                call();
            } catch (...) {
                // Nothing may leave into the event loop: the failure, whatever
                // it is, goes back to the waiting caller and is raised there.
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

void postTo(QObject* context, std::function<void()> call) {
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

}  // namespace corwin::ui::qt
