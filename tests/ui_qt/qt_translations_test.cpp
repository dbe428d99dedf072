// Qt's own texts in Spanish: the standard buttons of a message box and the
// labels of the file dialog.

#include "runtime/scope_guard.h"
#include "ui/qt/qt_translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include "qt_test_application.h"
#include "ui/qt/library_session.h"
#include "ui/qt/qt_platform.h"

namespace corwin::ui::qt::testing {
namespace {

QString withoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

int installedTranslators() {
    return static_cast<int>(application().findChildren<QTranslator*>().size());
}

TEST(QtTranslations, AMissingFileKeepsQtsTextsAndInstallsNothing) {
    application();
    // A window session of an earlier test may have installed the Spanish
    // texts already: this test starts without them and puts them back.
    for (QTranslator* installed : application().findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const auto restored = corwin::onScopeExit([] { installSpanishQtTexts(); });
    const int before = installedTranslators();
    QMessageBox box;
    box.addButton(QMessageBox::Cancel);
    const QString cancel = box.button(QMessageBox::Cancel)->text();
    EXPECT_FALSE(installSpanishQtTexts(QStringLiteral("/nonexistent/corwin-translations")));
    EXPECT_EQ(installedTranslators(), before);
    QMessageBox again;
    again.addButton(QMessageBox::Cancel);
    EXPECT_EQ(again.button(QMessageBox::Cancel)->text(), cancel);
}

// Every way a session starts turns the texts Spanish, once per application.
TEST(QtTranslations, AWindowSessionShowsTheStandardButtonsAndTheFileDialogInSpanish) {
    application();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator reference;
    ASSERT_TRUE(reference.load(QString::fromLatin1(kQtSpanishTexts), folder))
        << "qtbase_es.qm is missing from " << folder.toStdString()
        << " (Debian package qt6-translations-l10n)";

    ASSERT_TRUE(ensureWindowSession());
    install();
    EXPECT_TRUE(installSpanishQtTexts());
    EXPECT_EQ(application().findChildren<QTranslator*>(QStringLiteral("corwin-qtbase-es")).size(),
              1);

    QMessageBox box;
    for (const auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
        box.addButton(b);
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::Yes)->text()), QString::fromUtf8("Sí"));
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::No)->text()), QStringLiteral("No"));
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::Ok)->text()), QStringLiteral("Aceptar"));
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::Cancel)->text()), QStringLiteral("Cancelar"));

    // The file dialog's own words, as the translation file has them.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    const QString expected = reference.translate("QFileDialog", "Look in:");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(lookIn->text(), expected);
    EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
}

}  // namespace
}  // namespace corwin::ui::qt::testing
