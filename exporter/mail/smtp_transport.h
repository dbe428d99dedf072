#pragma once
// Handing a composed message to the SMTP server. The interface lets the
// exporter's tests stand in for the network.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exporter/mail/mail_settings.h"
#include "exporter/mail/send_result.h"

namespace corwin::exporter::mail {

// Failures found before any connection, numbered as libcurl numbers the
// nearest fault, so one number means one kind of failure wherever it arises.
inline constexpr int kNoServerError = 3;      // CURLE_URL_MALFORMAT: no usable server address
inline constexpr int kNoRecipientError = 55;  // CURLE_SEND_ERROR: also a refused recipient
// The password cannot be had: the sealed one cannot be unsealed, the password
// file breaks a rule, or the service lacks its credential.
inline constexpr int kBadPasswordError = 5;

inline constexpr const char* kNoServerText = "No hay servidor de correo configurado";
inline constexpr const char* kBadPortText = "El puerto del servidor de correo no es válido";
inline constexpr const char* kNoRecipientText = "No hay destinatario";
inline constexpr const char* kBadPasswordText = "La clave guardada del correo no es válida";
inline constexpr const char* kNoCredentialText =
    "El servicio se inició sin la credencial mail-password y [SetUp.Mail] no tiene ClaveArchivo "
    "ni Clave";
inline constexpr const char* kConnectText = "No se pudo conectar al servidor de correo";
inline constexpr const char* kTimeoutText = "El servidor de correo no respondió a tiempo";
inline constexpr const char* kLoginText = "El servidor rechazó el usuario o la clave";
inline constexpr const char* kCertificateText = "Certificado del servidor no confiable";
inline constexpr const char* kTlsText =
    "No se pudo establecer la conexión segura con el servidor de correo";
// After kTlsText, when the server greeted in plain text: it expects the
// upgrade of a plain connection.
inline constexpr const char* kStartTlsHintText =
    "el servidor espera STARTTLS: ponga Cifrado=STARTTLS en [SetUp.Mail] (puerto 587 si no se "
    "indica Puerto)";
inline constexpr const char* kNoStartTlsText =
    "El servidor de correo no ofrece STARTTLS; sin la conexión segura no se envía la clave";
// STARTTLS offered, and answered otherwise than 220; the server's answer follows.
inline constexpr const char* kStartTlsRefusedText =
    "El servidor de correo ofrece STARTTLS pero rechazó la conexión segura; sin ella no se envía "
    "la clave";
// More came with the 220 to STARTTLS than that line: text put into the plain
// connection before the upgrade, by the server or by someone on the way.
inline constexpr const char* kStartTlsInjectionText =
    "El servidor de correo mandó datos inesperados junto con su respuesta a STARTTLS, antes de la "
    "conexión segura (posible intento de inyección en la conexión sin cifrar); la sesión se "
    "cortó sin enviar la clave ni el mensaje";
inline constexpr const char* kCaFileText = "No se pudo leer el certificado de confianza";
inline constexpr const char* kSendText = "El servidor de correo no aceptó el mensaje";
// Before the failure's own text, when the end of the message went out and no
// reply came: the server may hold the message.
inline constexpr const char* kUnansweredText =
    "El servidor de correo no contestó al fin del mensaje y pudo haberlo recibido";

class MailTransport {
  public:
    virtual ~MailTransport() = default;
    // Sends `message` (a complete RFC 5322 message, CR LF lines) from `from`
    // to every recipient through the server of `settings`. Calls `accepted`
    // (when given) once the server accepted the message; a send that called
    // it returns sent.
    virtual SendResult send(const MailSettings& settings,
                            const std::vector<std::string>& recipients, const std::string& from,
                            const std::string& message, const OnAccepted& accepted) = 0;
    // Logs in to the server of `settings` with its account and leaves again,
    // sending nothing: whether a send could go through.
    virtual SendResult login(const MailSettings& settings) = 0;
};

// SMTP with libcurl over implicit TLS (smtps://server:port) or, with
// MailEncryption::StartTls, over a plain connection that must be upgraded
// with STARTTLS before anything else, the login included (a server that does
// not offer it gets no login and no message): login with the account, the server's certificate
// verified (against settings.caFile when set), 30 s to connect and 120 s for the whole send. The
// password is unsealed or read from its file (see password_file.h) only for the call, before any
// connection, and appears in no text the transport produces; from then on the
// process is never dumpable, and our copy is wiped as soon as the message is
// through. A send that fails after the end of the data went out without a
// reply to it comes back unknown (SendResult::unknown). After the server's acceptance the session
// ends with QUIT, whose answer is awaited kQuitWaitSeconds at most. A stop request (stop_request.h)
// aborts the session within about a second; the result names the signal ("Corrida detenida por la
// señal SIGTERM"). A TLS connection that fails against a server greeting in plain SMTP says that
// the server expects STARTTLS. A sent result carries the server's reply to the end of the data.
// Every result carries the SIZE the server announced in its answer to EHLO (SendResult::sizeLimit);
// a message refused with 552 for its size is marked (SendResult::tooLarge).
inline constexpr long kQuitWaitSeconds = 5;

class CurlMailTransport final : public MailTransport {
  public:
    static constexpr std::chrono::seconds kSendLimit{120};
    // `sendLimit` bounds a whole send, from the connection to the reply to
    // the end of the data.
    explicit CurlMailTransport(std::chrono::seconds sendLimit = kSendLimit)
        : sendLimit_(sendLimit) {}
    SendResult send(const MailSettings& settings, const std::vector<std::string>& recipients,
                    const std::string& from, const std::string& message,
                    const OnAccepted& accepted) override;
    // The session of a send up to its login, then NOOP, and the leave taking
    // of a send (NOOP and QUIT).
    SendResult login(const MailSettings& settings) override;

  private:
    std::chrono::seconds sendLimit_;
};

// The bare address of "Name <a@b>" or "<a@b>"; other texts unchanged.
std::string envelopeAddress(std::string_view address);

}  // namespace corwin::exporter::mail
