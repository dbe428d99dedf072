/*
 * Two rights checks. Derecho reads one digit of a plain rights text, counted from its right end,
 * and may tell the user of a denial. Access unseals a hexadecimal mask and reads one of its bits.
 */
#include "toolbox/core/rights.h"

#include <string>

#include "runtime/convert.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/text_utils.h"
#include "ui/message_box.h"

namespace corwin::toolbox {

namespace {

constexpr std::string_view kCrLf = "\r\n";

void tellNoRight(const Variant& modulo) {
    std::string module = modulo.isEmpty() || modulo.isNull() ? std::string() : CStr(modulo);
    if (module.empty()) module = " este Módulo ";
    std::string text = "Atención Usuario:";
    text += kCrLf;
    text += kCrLf;
    text += "Usted NO tiene Derecho para Accesar:";
    text += kCrLf;
    text += module;
    text += kCrLf;
    text += "Favor de Verificar, Gracias ...";
    text += kCrLf;
    ui::messageBox(text, ui::Buttons::OK, ui::Icon::Critical, "USUARIO SIN DERECHO DE ACCESO");
}

}  // namespace

bool Derecho(std::uint8_t position, std::string_view rights, bool tellUser,
             const Variant& moduleName) {
    // The length is held in a byte, as the rights field is at most 255 long;
    // longer texts wrap around.
    const long n = Len(rights) % 256;
    bool granted = false;
    if (position != 0 && position <= n) {
        // Worked: rights "0101" (n = 4), position 1 reads Mid at 4, a '1', so it is granted;
        // position 2 reads Mid at 3, a '0', so it is denied.
        const std::string c = Mid(rights, n - position + 1, 1);
        // Only a digit other than '1' denies quietly; any other character raises before the user
        // could be told.
        if (c.size() != 1 || c[0] < '0' || c[0] > '9') raise(err::TypeMismatch);
        granted = c[0] == '1';
    }
    if (!granted && tellUser) tellNoRight(moduleName);
    return granted;
}

bool Access(std::string_view sealedRights, std::int16_t moduleNumber) {
    const std::string bits = HexBin(DesEncripta(sealedRights));
    // Module 1 is the last of sixteen digits, counted from the left.
    const long position = 17L - moduleNumber;
    // moduleNumber 17 gives position 0 and is refused; module 16 reads the first digit.
    if (position < 1) raise(err::InvalidProcedureCall);
    if (position > Len(bits)) raise(err::TypeMismatch);
    return Mid(bits, position, 1) == "1";
}

}  // namespace corwin::toolbox
