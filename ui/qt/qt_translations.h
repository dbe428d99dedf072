#pragma once
// Qt's own texts in Spanish: the standard buttons ("Sí", "Aceptar",
// "Cancelar" ...) and the file dialog's labels, from the Spanish translation
// file Qt's translations package installs (qtbase_es.qm). Every place that
// makes or joins a window session installs it; a missing file leaves Qt's
// English texts, silently.

#include <QString>

namespace corwin::ui::qt {

// The translation file's name, without ".qm".
inline constexpr const char* kQtSpanishTexts = "qtbase_es";

// Installs the Spanish translation from Qt's translations folder into the
// running application, once per application; later calls do nothing. Needs
// a QCoreApplication on the calling thread; without one nothing happens.
// Returns whether the translation is installed.
bool installSpanishQtTexts();
// The same from another folder.
bool installSpanishQtTexts(const QString& folder);

}  // namespace corwin::ui::qt
