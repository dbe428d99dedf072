// corwin-call: creates one instance of a class by its programmatic name and
// performs late-bound calls on it, one output line per call.
//
//   corwin-call [--root DIR] [--now YYYY-MM-DDTHH:MM:SS] CLASS CALL [-- CALL]...
//   CALL is  MEMBER [ARG]...   or   PROPERTY=VALUE
//
// "~" stands for an omitted optional argument, and "\~" for the text "~" ("\\"
// for one backslash; any other backslash stands for itself, in arguments and
// in property values alike); "@form:Name1,Name2" stands for a
// window holding text boxes of those names, whose texts are printed as
// "Name.Text=VALUE" after the call when they are not empty. Names beginning
// with "Image" are picture controls instead: a picture the call set or cleared
// is printed as "Image1.Picture=FILE" (empty when cleared), followed by
// "Image1.Stretch=True" when the call stretched it. "@control:Name" passes
// such a control by itself (for operations that take one control) and prints
// it the same way. A failing call prints
// "Error N: description" on standard error and exits with 1; a usage error
// exits with 2.
//
// A call that leaves a window open without waiting for it (a modeless system
// window in a window session) keeps corwin-call running until the last such
// window is closed; headless it exits at once.

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.h"
#include "runtime/command_line.h"
#include "runtime/component.h"
#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "ui/headless.h"
#include "ui/message_box.h"

namespace {

using corwin::Variant;

struct Call {
    std::string member;
    std::vector<std::string> args;
};

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "corwin-call",
        "Uso: corwin-call [--root DIR] [--now AAAA-MM-DDTHH:MM:SS]\n"
        "                 CLASE LLAMADA [-- LLAMADA]...\n"
        "     LLAMADA es MIEMBRO [ARG]... o PROPIEDAD=VALOR; ~ omite un argumento\n"
        "     opcional (\\~ es el texto ~, \\\\ una barra inversa)\n"
        "     corwin-call --help | --version\n",
        "Crea una instancia de CLASE por su nombre programático (QNS.Nilva ...) y hace\n"
        "las llamadas en orden; muestra una línea por llamada y luego NOMBRE=VALOR por\n"
        "cada argumento por referencia que la llamada cambió.\n"
        "\n"
        "  --root DIR  la raíz de instalación (si no, CORWIN_ROOT o /var/lib/corwin)\n"
        "  --now T     el reloj marca T en vez del momento actual\n"
        "\n"
        "Un argumento @form:Nombre1,Nombre2 es una ventana con cajas de texto (los\n"
        "nombres Image... son controles de imagen), que se muestran como\n"
        "Nombre.Text=VALOR después de la llamada; @control:Nombre pasa uno de esos\n"
        "controles solo.\n"
        "\n"
        "Estado de salida: 0 todas las llamadas respondieron, 1 falló una llamada\n"
        "(Error N: descripción en la salida de errores), 2 error en la línea de órdenes.\n"};
    return p;
}

int usage(const std::string& why) {
    return corwin::cli::usageError(program(), why);
}

std::optional<corwin::Date> parseMoment(const std::string& text) {
    int y, mo, d, h, mi, s;
    char tail;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) !=
        6)
        return std::nullopt;
    if (!corwin::isValidDay(y, mo, d) || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    return corwin::makeDate({y, mo, d, h, mi, s});
}

// The text an argument or a property value stands for: "\\" is one
// backslash and "\~" a tilde, so the text "~" (the sealed form of "3", for
// one) can be told from an omitted argument. Any other backslash stands for
// itself, so Windows paths pass as they are written.
std::string unescaped(std::string_view word) {
    std::string text;
    text.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\\' && i + 1 < word.size() && (word[i + 1] == '\\' || word[i + 1] == '~'))
            ++i;
        text += word[i];
    }
    return text;
}

bool isImageName(const std::string& name) {
    return corwin::UCase(corwin::Left(name, 5)) == "IMAGE";
}

// A window of text boxes and picture controls for operations that act on a
// client's window.
std::shared_ptr<corwin::ui::headless::HeadlessWindow> makeForm(const std::string& argument) {
    auto form = std::make_shared<corwin::ui::headless::HeadlessWindow>("Form");
    std::string names = argument.substr(std::string("@form:").size());
    for (size_t start = 0; start <= names.size();) {
        const size_t comma = std::min(names.find(',', start), names.size());
        if (comma > start) {
            const std::string name = names.substr(start, comma - start);
            if (isImageName(name)) {
                form->add(name, "Image")->addProperty("Stretch", Variant(false));
            } else {
                form->add(name, "TextBox");
            }
        }
        start = comma + 1;
    }
    return form;
}

// What a call left in a control of a window argument.
void printControl(const corwin::ui::Control& control) {
    if (control.kind() != "Image") {
        const std::string text = corwin::CStr(control.property("Text"));
        if (!text.empty()) std::cout << control.name() << ".Text=" << text << "\n";
        return;
    }
    // A picture starts as no object; a call leaves a file name or the empty text.
    const Variant picture = control.property("Picture");
    if (picture.type() == corwin::VarType::String)
        std::cout << control.name() << ".Picture=" << picture.asString() << "\n";
    if (corwin::CBool(control.property("Stretch")))
        std::cout << control.name() << ".Stretch=True\n";
}

// Performs one call and prints its lines.
void perform(corwin::com::Dispatch& object, const Call& call) {
    if (const auto eq = call.member.find('='); eq != std::string::npos && call.args.empty()) {
        object.put(call.member.substr(0, eq), Variant(unescaped(call.member.substr(eq + 1))));
        std::cout << "\n";
        return;
    }
    std::vector<Variant> args;
    std::vector<std::shared_ptr<corwin::ui::headless::HeadlessWindow>> forms;
    for (const std::string& a : call.args) {
        if (a.rfind("@form:", 0) == 0) {
            forms.push_back(makeForm(a));
            args.push_back(Variant(corwin::ObjectRef(forms.back())));
        } else if (a.rfind("@control:", 0) == 0) {
            forms.push_back(makeForm("@form:" + a.substr(std::string("@control:").size())));
            const auto controls = forms.back()->controls();
            if (controls.size() != 1) throw std::invalid_argument("@control: pide un solo nombre");
            args.push_back(Variant(corwin::ObjectRef(controls.front())));
        } else {
            args.push_back(a == "~" ? Variant() : Variant(unescaped(a)));
        }
    }
    const std::vector<Variant> before = args;
    const Variant result = object.invoke(call.member, args);
    std::cout << corwin::CStr(result) << "\n";

    const auto* member = object.memberTable().find(call.member, corwin::com::MemberKind::Method);
    for (size_t i = 0; member && i < member->params.size() && i < args.size(); ++i) {
        const bool changed = i >= before.size() || !(args[i] == before[i]);
        if (member->params[i].byRef && changed)
            std::cout << member->params[i].name << "=" << corwin::CStr(args[i]) << "\n";
    }
    for (const auto& form : forms) {
        for (const auto& control : form->controls()) printControl(*control);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words = corwin::cli::argumentsOf(argc, argv);
    size_t i = 0;
    for (; i < words.size() && words[i].starts_with("-") && words[i] != "--"; ++i) {
        const std::string& option = words[i];
        if (const auto answered = corwin::cli::answerStandardOption(program(), option)) {
            return *answered;
        }
        std::string value;
        if (const auto root = corwin::cli::takeValue(words, i, "--root", value);
            root != corwin::cli::OptionValue::NotThisOption) {
            if (root == corwin::cli::OptionValue::Missing) return usage("falta el valor de --root");
            corwin::setInstallRoot(value);
        } else if (const auto now = corwin::cli::takeValue(words, i, "--now", value);
                   now != corwin::cli::OptionValue::NotThisOption) {
            if (now == corwin::cli::OptionValue::Missing) return usage("falta el valor de --now");
            const auto moment = parseMoment(value);
            if (!moment) return usage("--now pide AAAA-MM-DDTHH:MM:SS, no «" + value + "»");
            corwin::setFixedNow(moment);
        } else {
            return usage("opción desconocida: " + option);
        }
    }
    if (i >= words.size()) return usage("falta la CLASE");
    const std::string className = words[i++];

    std::vector<Call> calls;
    for (; i < words.size(); ++i) {
        if (words[i] == "--") {
            if (calls.empty() || calls.back().member.empty()) return usage("LLAMADA vacía");
            calls.emplace_back();
            continue;
        }
        if (calls.empty()) calls.emplace_back();
        if (calls.back().member.empty()) {
            calls.back().member = words[i];
        } else {
            calls.back().args.push_back(words[i]);
        }
    }
    if (calls.empty() || calls.back().member.empty()) return usage("falta la LLAMADA");

    try {
        const auto object = corwin::com::createObject(className);
        for (const Call& call : calls) perform(*object, call);
        std::cout.flush();
        corwin::ui::waitForWindows();
    } catch (const corwin::VbError& e) {
        std::cout.flush();
        std::cerr << "Error " << e.number() << ": " << e.description() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "Error " << corwin::err::InvalidProcedureCall << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
