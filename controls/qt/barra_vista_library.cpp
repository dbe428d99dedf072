// The bar as a control file: a client that loads the library by name finds
// the control's maker here.
#include "controls/qt/barra_vista.h"

extern "C" QWidget* corwin_create_BarraVista(QWidget* parent) {
    return new corwin::controls::BarraVista(parent);
}
