// A terminal as its file describes it, generated records and numbered
// terminals for the demo and the tests, and the loopback addresses they use.

#include "tools/terminal_emulator/emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "runtime/clock.h"
#include "runtime/date.h"
#include "runtime/posix_file.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"

#include "tools/terminal_emulator/emulator_internal.h"

namespace corwin::terminal {

namespace {

// Removing '\r' as well lets files with CRLF line ends parse like LF ones.
std::string trim(std::string_view text) {
    return std::string(trimAny(text, " \t\r"));
}

// from_chars refuses leading spaces and a '+', and overflow gives an error code, so each of these
// ends in nullopt: empty text, "12a" (ptr stops at 'a'), "256" for uint8_t, and "-1" for an
// unsigned type.
template <class Int>
std::optional<Int> parseNumber(std::string_view text) {
    Int value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Only the layout is checked here, 19 characters with separators at fixed offsets; a field value
// that encodeTime rejects with std::invalid_argument also makes the result nullopt.
std::optional<Timestamp> parseTimestamp(const std::string& text) {
    // yyyy-mm-dd hh:mm:ss
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto part = [&](std::size_t at, std::size_t length) {
        return parseNumber<int>(std::string_view(text).substr(at, length));
    };
    const auto y = part(0, 4), mo = part(5, 2), d = part(8, 2), h = part(11, 2), mi = part(14, 2),
               s = part(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    Timestamp t{*y, *mo, *d, *h, *mi, *s};
    try {
        encodeTime(t);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return t;
}

// Always yields at least one field, and empty fields are kept: "123; 2014-03-21 08:05:33 ;0" gives
// three trimmed fields, and "a;;b" gives three with an empty middle. For the last field end is
// npos, and substr clamps npos - start to the rest of the text.
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(';', start);
        fields.push_back(trim(std::string_view(text).substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

}  // namespace

namespace detail {

std::optional<in_addr> loopbackAddress(const std::string& text) {
    in_addr addr{};
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
    if ((ntohl(addr.s_addr) >> 24) != 127) return std::nullopt;
    return addr;
}

}  // namespace detail

using detail::loopbackAddress;

// Enrolments cycle "1" to "500", the state alternates 0 and 1, and each record is one minute after
// the one before. With i = 501 the enrolment is "2" and the time is 501 minutes after 06:00, that
// is 14:21.
std::vector<AttendanceRecord> generateRecords(std::size_t count, std::uint16_t firstSerial) {
    std::vector<AttendanceRecord> records;
    records.reserve(count);
    const std::uint32_t base = encodeTime(Timestamp{2024, 1, 1, 6, 0, 0});
    for (std::size_t i = 0; i < count; ++i) {
        AttendanceRecord r;
        // The serial is truncated to 16 bits, so it wraps after 65535.
        r.serial = static_cast<std::uint16_t>(firstSerial + i);
        r.enrolment = std::to_string(1 + i % 500);
        r.verify = 1;
        // Minutes on the terminal's own calendar, which gives every month 31 days.
        r.time = decodeTime(base + static_cast<std::uint32_t>(i % 10'000'000) * 60);
        r.state = static_cast<std::uint8_t>(i % 2);
        records.push_back(std::move(r));
    }
    return records;
}

// Lines are handled in file order. For a single-valued key the last line wins, while record, punch
// and generate append. failAt always throws, so the code after each failAt call can rely on the
// value being valid.
TerminalConfig parseTerminalConfig(std::string_view text, const std::string& origin) {
    TerminalConfig config;
    std::istringstream in{std::string(text)};
    std::string raw;
    int lineNumber = 0;
    const auto failAt = [&](const std::string& why) {
        throw std::runtime_error(origin + ":" + std::to_string(lineNumber) + ": " + why);
    };
    // Counts only records, not punches. After two records, a punch gets serial 3, and a record on
    // a later line also gets 3.
    const auto nextSerial = [&] { return static_cast<std::uint16_t>(config.records.size() + 1); };
    while (std::getline(in, raw)) {
        // Blank and comment lines are counted too, so the line number in an error matches the
        // file.
        ++lineNumber;
        const std::string line = trim(raw);
        // '#' starts a comment only as the first character after trimming; a '#' after a value is
        // part of that value.
        if (line.empty() || line[0] == '#') continue;
        // The split is at the first '=', so a value may itself contain '='.
        const auto equals = line.find('=');
        if (equals == std::string::npos) failAt("se esperaba clave=valor");
        const std::string key = trim(std::string_view(line).substr(0, equals));
        const std::string value = trim(std::string_view(line).substr(equals + 1));
        if (key == "address") {
            if (!isLoopbackAddress(value)) {
                failAt("la dirección " + value + " no está en 127.0.0.0/8 ni es ::1");
            }
            config.address = value;
        } else if (key == "port") {
            const auto port = parseNumber<std::uint16_t>(value);
            if (!port) failAt("puerto no válido: " + value);
            config.port = *port;
        } else if (key == "number") {
            const auto number = parseNumber<std::int32_t>(value);
            // Negative numbers are refused; 0 is accepted.
            if (!number || *number < 0) failAt("número de reloj no válido");
            config.number = *number;
        } else if (key == "model") {
            config.model = value;
        } else if (key == "record" || key == "punch") {
            const auto fields = splitFields(value);
            if (fields.size() < 2 || fields.size() > 4)
                failAt("un registro pide matrícula;fecha hora[;estado[;verificación]]");
            AttendanceRecord r;
            r.serial = nextSerial();
            r.enrolment = fields[0];
            if (r.enrolment.size() > kEnrolmentSize) failAt("la matrícula pasa de 24 caracteres");
            const auto time = parseTimestamp(fields[1]);
            if (!time) failAt("fecha y hora no válidas (aaaa-mm-dd hh:mm:ss, años 2000-2099)");
            r.time = *time;
            // The defaults apply only when a field is absent; an empty field that is present, as
            // in "123;2014-03-21 08:05:33;;1", parses to nullopt and is refused.
            const auto state =
                fields.size() > 2 ? parseNumber<std::uint8_t>(fields[2]) : std::uint8_t{0};
            const auto verify =
                fields.size() > 3 ? parseNumber<std::uint8_t>(fields[3]) : std::uint8_t{1};
            if (!state || !verify) failAt("estado o código de verificación no válido (0-255)");
            r.state = *state;
            r.verify = *verify;
            (key == "record" ? config.records : config.punches).push_back(std::move(r));
        } else if (key == "generate") {
            const auto count = parseNumber<std::uint32_t>(value);
            // The same 10,000,000 bound keeps the minute offsets in generateRecords from
            // repeating.
            if (!count || *count > 10'000'000)
                failAt("cantidad de registros por generar no válida");
            // Generated serials continue after the records already read, so earlier record lines
            // keep their numbers.
            auto more = generateRecords(*count, nextSerial());
            config.records.insert(config.records.end(), more.begin(), more.end());
        } else if (key == "count") {
            const auto count = parseNumber<std::uint32_t>(value);
            if (!count) failAt("cantidad no válida");
            config.count = *count;
        } else if (key == "transfer") {
            if (value == "auto")
                config.transfer = Transfer::Auto;
            else if (value == "small")
                config.transfer = Transfer::Small;
            else if (value == "chunked")
                config.transfer = Transfer::Chunked;
            else if (value == "direct")
                config.transfer = Transfer::Direct;
            else
                failAt("transfer debe ser auto, small, chunked o direct");
        } else if (key == "recordsize") {
            const auto size = parseNumber<std::size_t>(value);
            // The accepted size runs from 1 to 1000 bytes per record.
            if (!size || *size == 0 || *size > 1000) failAt("tamaño de registro no válido");
            config.recordSize = *size;
        } else if (key == "announce") {
            const auto size = parseNumber<std::uint32_t>(value);
            if (!size) failAt("tamaño anunciado no válido");
            config.announcedSize = *size;
        } else if (key == "fault") {
            if (value == "none")
                config.fault = Fault::None;
            else if (value == "refuse")
                config.fault = Fault::Refuse;
            else if (value == "unauth")
                config.fault = Fault::Unauthorized;
            else if (value == "slow")
                config.fault = Fault::Slow;
            else if (value == "drop")
                config.fault = Fault::Drop;
            else if (value == "badchecksum")
                config.fault = Fault::BadChecksum;
            else
                failAt("fault debe ser none, refuse, unauth, slow, drop o badchecksum");
        } else if (key == "delay") {
            const auto ms = parseNumber<std::uint32_t>(value);
            if (!ms) failAt("demora no válida");
            config.delay = std::chrono::milliseconds(*ms);
        } else if (key == "pace") {
            const auto ms = parseNumber<std::uint32_t>(value);
            if (!ms) failAt("pausa no válida");
            config.pace = std::chrono::milliseconds(*ms);
        } else if (key == "answerdelay") {
            const auto ms = parseNumber<std::uint32_t>(value);
            if (!ms) failAt("demora de respuesta no válida");
            config.answerDelay = std::chrono::milliseconds(*ms);
        } else if (key == "clearfails") {
            const auto n = parseNumber<std::uint32_t>(value);
            if (!n) failAt("cantidad de borrados rechazados no válida");
            config.clearFailures = *n;
        } else if (key == "punchat") {
            if (value == "enabled")
                config.punchAt = PunchMoment::Enabled;
            else if (value == "read")
                config.punchAt = PunchMoment::Read;
            else
                failAt("punchat debe ser enabled o read");
        } else if (key == "capacity") {
            const auto capacity = parseNumber<std::uint32_t>(value);
            if (!capacity) failAt("capacidad de registros no válida");
            config.capacity = *capacity;
        } else if (key == "clock") {
            // This is set on every clock line, so a later clock=+5 cancels an earlier silent.
            config.clockSilent = value == "silent";
            if (value == "none" || value == "silent") {
                config.clock.reset();
            } else {
                // A sign of either kind; a century either way at most.
                const bool ahead = !value.empty() && value[0] == '+';
                const auto seconds =
                    parseNumber<std::int64_t>(std::string_view(value).substr(ahead ? 1 : 0));
                // 100 × 366 × 86400 = 3,162,240,000 seconds, which is beyond the int32 range,
                // hence int64.
                constexpr std::int64_t kCentury = 100LL * 366 * 86400;
                if (!seconds || (ahead && value.size() > 1 && value[1] == '-') ||
                    *seconds < -kCentury || *seconds > kCentury)
                    failAt(
                        "clock debe ser none, silent o los segundos de adelanto sobre el "
                        "equipo (+300, -300)");
                config.clock = std::chrono::seconds(*seconds);
            }
        } else if (key == "clockset") {
            if (value == "take")
                config.refuseClockSet = false;
            else if (value == "refuse")
                config.refuseClockSet = true;
            else
                failAt("clockset debe ser take o refuse");
        } else if (key == "clocksize") {
            const auto size = parseNumber<std::size_t>(value);
            // 0 is accepted: the time answer then carries no bytes at all.
            if (!size || *size > 64) failAt("tamaño de la respuesta de la hora no válido");
            config.clockSize = *size;
        } else if (key == "cleardelay") {
            const auto ms = parseNumber<std::uint32_t>(value);
            if (!ms) failAt("demora del borrado no válida");
            config.clearDelay = std::chrono::milliseconds(*ms);
        } else {
            failAt("clave desconocida: " + key);
        }
    }
    return config;
}

TerminalConfig loadTerminalConfig(const std::filesystem::path& file) {
    // Opened without waiting for a FIFO's writer; only a regular file of a
    // sane size is read, so /dev/zero or a FIFO ends in an error, not a hang.
    const posix::FileDescriptor fd = posix::FileDescriptor::open(file, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        throw std::runtime_error("no se puede leer " + file.string() + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw std::runtime_error("no se puede leer " + file.string() + ": no es un archivo común");
    }
    const std::string tooLarge = "no se puede leer " + file.string() + ": pasa de " +
                                 std::to_string(kLargestTerminalFile >> 20) + " MiB";
    // The size is checked before reading, so a huge regular file is never loaded into memory.
    if (static_cast<std::uint64_t>(info.st_size) > kLargestTerminalFile) {
        throw std::runtime_error(tooLarge);
    }
    std::string text;
    // readAll reports failure as an errno value, and 0 means success.
    if (const int error = posix::readAll(fd.get(), text); error != 0) {
        throw std::runtime_error("no se puede leer " + file.string() + ": " + std::strerror(error));
    }
    // A file that grew past the bound after fstat is refused all the same.
    if (text.size() > kLargestTerminalFile) throw std::runtime_error(tooLarge);
    return parseTerminalConfig(text, file.string());
}

std::string terminalFileHelp() {
    return "Archivo de reloj: una clave=valor por línea; '#' empieza un comentario.\n"
           "  address=127.0.0.11    dirección de bucle local donde escuchar, 127.0.0.0/8 o\n"
           "                        ::1 (127.0.0.1 si no)\n"
           "  port=4371             puerto donde escuchar en vez de --port (0: uno libre)\n"
           "  number=1              número del reloj (opción DeviceID)\n"
           "  model=ABC123          texto de identificación; si falta, el reloj no tiene\n"
           "  record=MATRÍCULA;aaaa-mm-dd hh:mm:ss[;ESTADO[;VERIFICACIÓN]]\n"
           "                        un registro de asistencia (años 2000-2099), repetible\n"
           "  generate=N            N registros generados más\n"
           "  count=N               contador de registros que se informa en vez del real\n"
           "  transfer=auto|small|chunked|direct\n"
           "                        cómo viajan los registros (auto: un bloque de hasta\n"
           "                        1.024 bytes)\n"
           "  recordsize=N          bytes que se sirven por registro (40; otros dan un\n"
           "                        conjunto de datos malo)\n"
           "  announce=N            tamaño de los datos que anuncia una transferencia por\n"
           "                        partes en vez del real\n"
           "  fault=none|refuse|unauth|slow|drop|badchecksum\n"
           "                        refuse: corta en seguida; unauth: pide una clave;\n"
           "                        slow: responde la transferencia de registros tras la\n"
           "                        demora; drop: corta a la mitad del primer bloque de\n"
           "                        datos; badchecksum: bloques de datos con una suma de\n"
           "                        control errada\n"
           "  delay=MS              demora de la falla slow (2000 si no)\n"
           "  pace=MS               pausa antes de cada respuesta de la transferencia de\n"
           "                        registros (0 si no): lenta, pero dentro del plazo de\n"
           "                        cada respuesta\n"
           "  answerdelay=MS        pausa antes de la respuesta a cada pedido (0 si no)\n"
           "  cleardelay=MS         pausa entre recibir la orden de borrar y borrar (0 si\n"
           "                        no); si el cliente corta entretanto, el borrado se\n"
           "                        pierde: no se borra nada\n"
           "  clearfails=N          rechaza las primeras N órdenes de borrar (0 si no)\n"
           "  punch=MATRÍCULA;aaaa-mm-dd hh:mm:ss[;ESTADO[;VERIFICACIÓN]]\n"
           "                        una marca hecha después de la primera transferencia\n"
           "                        de registros, repetible\n"
           "  punchat=enabled|read  cuándo las marcas se suman a los registros: cuando el\n"
           "                        reloj se vuelve a habilitar (si no se dice), o justo\n"
           "                        después de la transferencia aunque siga deshabilitado\n"
           "  capacity=N            capacidad de registros de asistencia que se informa\n"
           "                        (100000 si no; 0: el reloj no la dice)\n"
           "  clock=+S|-S|none|silent\n"
           "                        segundos que la hora del reloj va adelantada (+) o\n"
           "                        atrasada (-) respecto de la hora local del equipo (0 si\n"
           "                        no); none: sin hora; silent: sin hora, y su consulta\n"
           "                        nunca se responde\n"
           "  clockset=take|refuse  si la hora se puede poner (take si no)\n"
           "  clocksize=N           bytes de la respuesta de la hora (4; otros no dan hora)\n"
           "Borrar los registros los vacía solo en memoria, y una hora puesta dura\n"
           "mientras corre el emulador; el archivo nunca se escribe.\n";
}

std::vector<TerminalConfig> numberedTerminals(std::size_t n, std::size_t recordsEach,
                                              const std::string& model, const std::string& first) {
    const auto base = loopbackAddress(first);
    if (!base) throw std::invalid_argument(first + " no es una dirección de bucle local");
    std::vector<TerminalConfig> terminals;
    for (std::size_t i = 0; i < n; ++i) {
        in_addr addr{};
        addr.s_addr = htonl(ntohl(base->s_addr) + static_cast<std::uint32_t>(i));
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &addr, text, sizeof text);
        TerminalConfig config;
        config.address = text;
        if (!isLoopbackAddress(config.address))
            throw std::invalid_argument("demasiados relojes después de " + first);
        config.number = static_cast<std::int32_t>(i + 1);
        config.model = model;
        config.records = generateRecords(recordsEach);
        terminals.push_back(std::move(config));
    }
    return terminals;
}

bool isLoopbackAddress(const std::string& address) {
    in6_addr v6{};
    return loopbackAddress(address).has_value() ||
           (::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
}

}  // namespace corwin::terminal
