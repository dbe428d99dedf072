// qns-jpeg: writes a binary PPM or PGM picture as a JPEG file with the
// multimedia library's own encoder, with screen capture's defaults. The file
// is mapped into memory and the encoder samples its pixels in place through
// a drawing surface over the mapping. Only a regular file is read, and of it
// only the header and the samples the header's sizes call for.
//
//   qns-jpeg [-q CALIDAD] [-s H1xV1,H2xV2,H3xV3 | -g] [-c COMENTARIO] ENTRADA SALIDA
//
// Exit status: 0 written, 1 error, 2 the output file already exists or a
// mistake on the command line.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image/pnm_file.h"
#include "imaging/jpeg/cjpeg.h"
#include "runtime/command_line.h"
#include "runtime/vb_error.h"

namespace {

using corwin::media::cJpeg;
using corwin::media::PnmPicture;

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "qns-jpeg",
        "Uso: qns-jpeg [-q CALIDAD] [-s H1xV1,H2xV2,H3xV3 | -g] [-c COMENTARIO]\n"
        "              ENTRADA SALIDA\n"
        "     qns-jpeg --help | --version\n",
        "Escribe una imagen PPM o PGM binaria (muestras de 8 bits) como archivo JPEG con\n"
        "el codificador propio de la biblioteca multimedia, como lo hace la captura de\n"
        "pantalla. ENTRADA debe ser un archivo común (una tubería, un FIFO o un\n"
        "dispositivo se rechaza); su encabezado debe terminar dentro de sus primeros\n"
        "64 KiB, y no se lee nada después de las muestras que pide. Una SALIDA que ya\n"
        "existe nunca se reemplaza.\n"
        "\n"
        "  -q CALIDAD     de 1 a 100 (75 si no)\n"
        "  -s FACTORES    los factores de muestreo (de 1 a 4) de los tres componentes\n"
        "                 (2x2,1x1,1x1 si no)\n"
        "  -g             un solo componente gris\n"
        "  -c COMENTARIO  un comentario que se escribe en el archivo\n"
        "\n"
        "Estado de salida: 0 escrito, 1 error, 2 el archivo de salida ya existe o error\n"
        "en la línea de órdenes.\n"};
    return p;
}

[[noreturn]] void usage(const std::string& why) {
    std::exit(corwin::cli::usageError(program(), why));
}

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "qns-jpeg: " << message << "\n";
    std::exit(1);
}

// "H1xV1,H2xV2,H3xV3" into six factors.
std::optional<std::vector<int>> parseFactors(const std::string& text) {
    std::vector<int> factors;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d,%dx%d,%dx%d%c", &a, &b, &c, &d, &e, &f, &tail) != 6) {
        return std::nullopt;
    }
    return std::vector<int>{a, b, c, d, e, f};
}

}  // namespace

int main(int argc, char** argv) {
    // The encoder's errors reach a person, never a component's client: in
    // Spanish, like every other text of the tool.
    corwin::useSpanishErrorDescriptions();
    std::optional<int> quality;
    std::optional<std::vector<int>> factors;
    bool grey = false;
    std::optional<std::string> comment;
    std::vector<std::string> names;
    const std::vector<std::string> args = corwin::cli::argumentsOf(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                usage("falta el valor de " + arg);
            }
            return args[++i];
        };
        if (arg == "-q") {
            const std::string text = value();
            char* end = nullptr;
            const long q = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || q < 1 || q > 100) {
                usage("la calidad debe ser un número entero de 1 a 100, no «" + text + "»");
            }
            quality = static_cast<int>(q);
        } else if (arg == "-s") {
            factors = parseFactors(value());
            if (!factors) {
                usage("los factores de muestreo se escriben como 2x2,1x1,1x1");
            }
        } else if (arg == "-g") {
            grey = true;
        } else if (arg == "-c") {
            comment = value();
        } else if (const auto answered = corwin::cli::answerStandardOption(program(), arg)) {
            return *answered;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("opción desconocida: " + arg);
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 2) {
        usage(names.empty()       ? "faltan la ENTRADA y la SALIDA"
              : names.size() == 1 ? "falta la SALIDA"
                                  : "demasiados nombres: solo ENTRADA y SALIDA");
    }
    if (grey && factors) {
        usage("-s y -g se excluyen");
    }
    try {
        PnmPicture::Opened input = PnmPicture::open(names[0]);
        if (!input.picture) {
            fail(input.error);
        }
        cJpeg encoder;
        if (quality) {
            encoder.Quality(*quality);
        }
        if (grey) {
            encoder.SetSamplingFrequencies(1, 1, 0, 0, 0, 0);
        } else if (factors) {
            const auto& f = *factors;
            encoder.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
        }
        if (comment) {
            encoder.Comment(*comment);
        }
        const PnmPicture& picture = *input.picture;
        if (encoder.SampleHDC(picture, picture.width(), picture.height(), 0, 0) != 0) {
            fail("no se pudo muestrear la imagen");
        }
        // The coefficients hold the picture now: its pages go before coding
        // needs memory of its own.
        input.picture.reset();
        switch (encoder.SaveFile(names[1])) {
            case 0:
                return 0;
            case 2:
                std::cerr << "qns-jpeg: " << names[1] << " ya existe\n";
                return 2;
            default:
                fail("falta el nombre del archivo de salida");
        }
    } catch (const corwin::VbError& e) {
        fail(e.description() + " (error " + std::to_string(e.number()) + ")");
    } catch (const std::bad_alloc&) {
        // A picture larger than the memory the process may take.
        fail("no hay memoria suficiente para codificar la imagen");
    }
}
