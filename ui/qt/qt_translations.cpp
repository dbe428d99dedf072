#include "ui/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>
#include <memory>

namespace corwin::ui::qt {

namespace {

// The installed translator is a child of the application under this name: it
// lives and dies with the application it translates for.
constexpr const char* kTranslatorName = "corwin-qtbase-es";

}  // namespace

bool installSpanishQtTexts(const QString& folder) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return false;
    if (app->findChild<QTranslator*>(QString::fromLatin1(kTranslatorName),
                                     Qt::FindDirectChildrenOnly))
        return true;
    auto translator = std::make_unique<QTranslator>();
    // Without the file Qt keeps its English texts; nothing to report.
    if (!translator->load(QString::fromLatin1(kQtSpanishTexts), folder)) return false;
    translator->setObjectName(QString::fromLatin1(kTranslatorName));
    translator->setParent(app);
    return QCoreApplication::installTranslator(translator.release());
}

bool installSpanishQtTexts() {
    return installSpanishQtTexts(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace corwin::ui::qt
