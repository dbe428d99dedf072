#include "media/video_engine/event_loop.h"

#include <QCoreApplication>

#include "ui/qt/library_session.h"

namespace corwin::media::engine {

void ensureEventLoop() {
    if (QCoreApplication::instance()) return;
    if (ui::qt::ensureWindowSession()) return;
    static int argc = 1;
    static char name[] = "corwin";
    static char* argv[] = {name, nullptr};
    // Made for a client that had none; it lasts as long as the process.
    new QCoreApplication(argc, argv);
}

}  // namespace corwin::media::engine
