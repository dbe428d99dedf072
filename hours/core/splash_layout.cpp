/*
 * Holds the fixed list of the splash panel's labels and buttons, with their captions, pixel
 * positions, point sizes and bold flags. The list is kept in a function-local static, built on
 * first use and returned by reference.
 */
#include "hours/core/splash_layout.h"

namespace corwin::hours::splash {

const std::vector<PanelControl>& panelControls() {
    // The artwork takes the panel's right-hand upper part; the texts run
    // down the left, the buttons sit at the lower right.
    static const std::vector<PanelControl> controls = {
        {"lblAppName", "Label", "", 24, 18, 300, 40, 20, true},
        {"lblVersion", "Label", "", 24, 60, 300, 20, 10, false},
        {"Label2", "Label", "", 24, 92, 432, 22, 11, true},
        {"lblCopyright", "Label", "", 24, 116, 432, 18, 9, false},
        {"Label3", "Label", "Corvana Sistemas", 24, 148, 320, 16, 8, true},
        {"Label4", "Label", "Av. del Parque 120, Col. Centro, 06000", 24, 164, 320, 16, 8, false},
        {"Label5", "Label", "Tel. 55 0000 0100    Fax 55 0000 0101", 24, 180, 320, 16, 8, false},
        {"Label6", "Label", "www.corvana.example", 24, 196, 320, 16, 8, false},
        {"Label7", "Label", "ventas@corvana.example    soporte@corvana.example", 24, 212, 320, 16,
         8, false},
        {"lblCopyrightStuff", "Label",
         "Advertencia: este programa está protegido por las leyes de derechos de autor.", 24, 252,
         320, 36, 7, false},
        {"CmdSalida", "CommandButton", "&OK", 368, 214, 92, 28, 9, false},
        {"CmdSystem", "CommandButton", "Info &Sys", 368, 252, 92, 28, 9, false},
    };
    // The same vector is returned on every call; the headless splash adds each entry in this order
    // and fills the four empty captions afterwards.
    return controls;
}

}  // namespace corwin::hours::splash
