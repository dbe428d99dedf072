#include "exporter/mail/smtp_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "exporter/base/stop_request.h"
#include "exporter/mail/password_file.h"
#include "exporter/mail/secret_memory.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::mail {

namespace {

constexpr long kConnectTimeoutSeconds = 30;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Upload {
    const std::string* data;
    std::size_t offset = 0;
    // libcurl has taken the whole message (it knows its size, so it may not
    // ask again): from then on it may send the end of the data, and the
    // server may store the message.
    bool ended = false;
};

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto* upload = static_cast<Upload*>(context);
    const std::size_t n = std::min(size * count, upload->data->size() - upload->offset);
    std::memcpy(buffer, upload->data->data() + upload->offset, n);
    upload->offset += n;
    if (upload->offset == upload->data->size()) upload->ended = true;
    return n;
}

// libcurl calls this at least once a second during a transfer, also while it
// waits for the server: a stop request aborts the transfer there.
int abortOnStopRequest(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return stopRequested() != 0 ? 1 : 0;
}

std::string hostForUrl(const std::string& server) {
    // An IPv6 literal needs brackets in a URL.
    if (server.find(':') != std::string::npos && server.front() != '[') return "[" + server + "]";
    return server;
}

std::string endpoint(const MailSettings& settings) {
    return hostForUrl(settings.server) + ":" + std::to_string(settings.port);
}

constexpr long kProbeSeconds = 5;

// Whether the server of `settings` speaks plain SMTP, as a server does that
// expects STARTTLS: after a TLS handshake failed, a second short session
// that only takes the server's greeting and answers EHLO, without a login
// (no account is given to it) and without TLS.
bool speaksPlainSmtp(const MailSettings& settings) {
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl) return false;
    CURL* h = curl.get();
    const std::string url = "smtp://" + endpoint(settings);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    // The session ends once the server greeted and answered EHLO.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kProbeSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kProbeSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    return curl_easy_perform(h) == CURLE_OK;
}

// What the session saw of the server, through libcurl's debug callback,
// which is given the server's lines as CURLINFO_HEADER_IN and the client's
// commands as CURLINFO_HEADER_OUT. Of the client's commands only the verb of
// the last is kept: the login's arguments pass by unseen, like the data.
struct ServerTalk {
    std::string lastReply;        // the server's last reply line
    std::string lastCommand;      // the verb of the client's last command ("EHLO", "STARTTLS")
    std::uint64_t sizeLimit = 0;  // SIZE of the last EHLO answer; 0: none announced
    bool leaving = false;         // QUIT went out: its answer says nothing of the session
};

// The figure of an EHLO answer's line "250-SIZE 10240000" (or "250 SIZE ...");
// none for other lines and for SIZE without a figure.
std::optional<std::uint64_t> announcedSize(std::string_view line) {
    if (line.size() < 4 || line.substr(0, 3) != "250") return std::nullopt;
    std::string_view rest = line.substr(4);
    if (rest.size() < 4 || UCase(rest.substr(0, 4)) != "SIZE") return std::nullopt;
    rest.remove_prefix(4);
    if (rest.empty() || rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    std::uint64_t size = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
    if (ec != std::errc() || end == rest.data()) return std::nullopt;
    return size;
}

int watchServer(CURL*, curl_infotype type, char* data, std::size_t size, void* context) {
    auto* talk = static_cast<ServerTalk*>(context);
    std::string_view text(data, size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (type == CURLINFO_HEADER_OUT) {
        // Only a command's verb is kept: the lines of a login (base64 of the
        // user and the password) are no command and are never copied.
        static constexpr std::string_view kVerbs[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL",
                                                      "RCPT", "DATA", "NOOP",     "RSET", "QUIT"};
        const std::string_view word = text.substr(0, text.find(' '));
        const auto sameVerb = [word](std::string_view verb) {
            return word.size() == verb.size() &&
                   std::equal(word.begin(), word.end(), verb.begin(), [](char a, char b) {
                       return std::toupper(static_cast<unsigned char>(a)) == b;
                   });
        };
        const auto known = std::find_if(std::begin(kVerbs), std::end(kVerbs), sameVerb);
        // libcurl takes its leave with QUIT after a refusal too: what counts
        // is the command refused and the refusal.
        talk->leaving = sameVerb("QUIT");
        if (talk->leaving) return 0;
        talk->lastCommand = known != std::end(kVerbs) ? *known : std::string_view("AUTH");
        // A new EHLO answer replaces what an earlier one announced.
        if (talk->lastCommand == "EHLO") talk->sizeLimit = 0;
        return 0;
    }
    if (type != CURLINFO_HEADER_IN || talk->leaving) return 0;
    talk->lastReply.assign(text);
    if (talk->lastCommand == "EHLO") {
        if (const auto announced = announcedSize(text)) talk->sizeLimit = *announced;
    }
    return 0;
}

SendResult describe(CURLcode code, const MailSettings& settings, const std::string& password,
                    const char* errorBuffer, const ServerTalk& talk) {
    const int number = static_cast<int>(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return SendResult::failed(number, std::string(kConnectText) + " " + endpoint(settings));
        case CURLE_OPERATION_TIMEDOUT:
            return SendResult::failed(number, std::string(kTimeoutText) + " " + endpoint(settings));
        case CURLE_LOGIN_DENIED:
            return SendResult::failed(number, kLoginText);
        case CURLE_PEER_FAILED_VERIFICATION:
            return SendResult::failed(number, kCertificateText);
        case CURLE_SSL_CACERT_BADFILE:
            return SendResult::failed(number, std::string(kCaFileText) + " " + settings.caFile);
        case CURLE_SSL_CONNECT_ERROR:
            if (settings.encryption == MailEncryption::Tls && speaksPlainSmtp(settings)) {
                return SendResult::failed(number, std::string(kTlsText) + "; " + kStartTlsHintText);
            }
            return SendResult::failed(number, kTlsText);
        case CURLE_USE_SSL_FAILED:
            // Offered and refused ("454 4.7.0 TLS not available"), or not offered.
            if (talk.lastCommand == "STARTTLS") {
                return SendResult::failed(
                    number, std::string(kStartTlsRefusedText) + " (" + talk.lastReply + ")");
            }
            return SendResult::failed(number, kNoStartTlsText);
        case CURLE_WEIRD_SERVER_REPLY:
            // More than the one line 220 after STARTTLS: whatever came along
            // with it was sent in plain text, where anyone on the way could
            // have put it, and would be read as if it came over TLS.
            if (talk.lastCommand == "STARTTLS") {
                return SendResult::failed(number, kStartTlsInjectionText);
            }
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            if (const int signal = stopRequested()) {
                return SendResult::failed(number, stopFailureText(signal));
            }
            break;
        default:
            break;
    }
    // Anything else: the fixed text with libcurl's detail (a server reply
    // code such as "RCPT failed: 550"). libcurl's texts carry no password, but
    // a reply may echo what it was sent, so the password is struck out anyway.
    std::string detail = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
    // A refusal of the end of the data comes back as a "weird" reply: the
    // server's own words say more.
    if (code == CURLE_WEIRD_SERVER_REPLY && !talk.lastReply.empty()) detail = talk.lastReply;
    if (!password.empty()) detail = Replace(detail, password, "****");
    return SendResult::failed(number, std::string(kSendText) + " (" + detail + ")");
}

}  // namespace

std::string envelopeAddress(std::string_view address) {
    const std::size_t open = address.rfind('<');
    const std::size_t close = address.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        return Trim(address.substr(open + 1, close - open - 1));
    }
    return Trim(address);
}

namespace {

// A failure of the account's server settings, found before any connection.
std::optional<SendResult> serverProblem(const MailSettings& settings) {
    if (settings.server.empty()) return SendResult::failed(kNoServerError, kNoServerText);
    if (settings.port < 1 || settings.port > 65535) {
        return SendResult::failed(kNoServerError, kBadPortText);
    }
    return std::nullopt;
}

// The password of the account from its source, or why it cannot be had.
std::optional<SendResult> obtainPassword(const MailSettings& settings,
                                         std::unique_ptr<Secret>& password) {
    switch (settings.passwordSource) {
        case PasswordSource::Sealed:
            try {
                password = std::make_unique<Secret>(toolbox::DesEncripta(settings.sealedPassword));
            } catch (const VbError&) {
                return SendResult::failed(kBadPasswordError, kBadPasswordText);
            }
            return std::nullopt;
        case PasswordSource::NoCredential:
            return SendResult::failed(kBadPasswordError, kNoCredentialText);
        case PasswordSource::File:
        case PasswordSource::Credential:
            break;
    }
    PasswordFileRead read = readPasswordFile(settings.passwordFile,
                                             settings.passwordSource == PasswordSource::Credential
                                                 ? PasswordFileKind::Credential
                                                 : PasswordFileKind::Configured);
    if (!read.ok) return SendResult::failed(kBadPasswordError, read.problem);
    password = std::make_unique<Secret>(std::move(read.password));
    return std::nullopt;
}

// Takes leave of the server: QUIT, its answer awaited kQuitWaitSeconds at
// most. libcurl sends QUIT when it closes the connection and waits for the
// answer as long as the server response timeout of the transfer that last
// used it allows; closed by curl_easy_cleanup, that is the timeout the send
// started with (120 s by default), and setting it afterwards changes nothing.
// So one more transfer on the same connection, NOOP, runs with the short
// timeout and the connection forbidden to stay, which closes it at once.
// Nothing it meets changes the outcome of the session.
void closeSession(CURL* h) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    // A connection libcurl closed already (after a failure) is not reopened.
    if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
        return;
    }
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kQuitWaitSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kQuitWaitSeconds);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // Its outcome is deliberately not looked at: the session's is settled.
    [[maybe_unused]] const CURLcode leave = curl_easy_perform(h);
}

// A failed send whose end of the data may have reached the server, with no
// reply to it: the server's last reply is still the one to DATA (354), or
// none at all. A reply of 400 or above refused the message.
SendResult unknownIfUnanswered(SendResult result, CURL* h, const Upload* upload) {
    if (result.outcome != SendOutcome::Failed || upload == nullptr || !upload->ended) return result;
    long reply = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply) == CURLE_OK && reply >= 400) {
        return result;
    }
    return SendResult::unanswered(
        result.failure->number, std::string(kUnansweredText) + ": " + result.failure->description);
}

// Refused for its size: 552 to MAIL FROM (which names the size when the
// server announced SIZE) or to the end of the data. A 552 to RCPT TO is the
// mailbox's storage, not the message's size.
bool refusedAsTooLarge(const ServerTalk& talk) {
    return talk.lastReply.rfind("552", 0) == 0 &&
           (talk.lastCommand == "MAIL" || talk.lastCommand == "DATA");
}

// One session with the server of `settings`: implicit TLS, or a plain
// connection that must take STARTTLS first, with the certificate verified;
// login with the account, then what `configure` sets.
template <class Configure>
SendResult perform(const MailSettings& settings, std::chrono::seconds limit,
                   const OnAccepted& accepted, const Upload* upload, Configure&& configure) {
    // No core file from the moment the password is read until the process
    // ends: freed buffers (ours are wiped, libcurl's are not) may still hold
    // it after the session, so the process never becomes dumpable again.
    keepProcessNotDumpable();
    std::unique_ptr<Secret> password;
    if (auto problem = obtainPassword(settings, password)) return *problem;

    initCurlOnce();
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl) return SendResult::failed(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const bool startTls = settings.encryption == MailEncryption::StartTls;
    const std::string url = (startTls ? "smtp://" : "smtps://") + endpoint(settings);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, startTls ? "smtp" : "smtps");
    // With smtp:// this makes STARTTLS compulsory: without it libcurl stops
    // before the login.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.caFile.c_str());
    if (!settings.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings.user.c_str());
        // libcurl keeps a copy of its own until the handle goes.
        curl_easy_setopt(h, CURLOPT_PASSWORD, password->text().c_str());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limit.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortOnStopRequest);
    // The session is never traced to the output: a trace would show the login
    // exchange. The debug callback, which needs the verbose switch, keeps only
    // the server's last reply line, the size it announced and the verb of the
    // client's last command.
    ServerTalk talk;
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, watchServer);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &talk);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    configure(h);

    // The transfer returns once the server has answered the end of the data
    // (for a send) and keeps the connection open: QUIT is still to come.
    const CURLcode code = curl_easy_perform(h);
    SendResult result =
        code == CURLE_OK
            ? SendResult::success(upload != nullptr ? talk.lastReply : std::string())
            : unknownIfUnanswered(describe(code, settings, password->text(), errorBuffer, talk), h,
                                  upload);
    result.sizeLimit = talk.sizeLimit;
    if (result.outcome == SendOutcome::Failed) result.tooLarge = refusedAsTooLarge(talk);
    password.reset();
    // Never log in again just to say goodbye after the account was refused.
    auto leave = onScopeExit([h, code] {
        if (code != CURLE_LOGIN_DENIED) closeSession(h);
    });
    if (result.sent() && accepted) accepted();
    leave.runNow();
    return result;
}

}  // namespace

SendResult CurlMailTransport::send(const MailSettings& settings,
                                   const std::vector<std::string>& recipients,
                                   const std::string& from, const std::string& message,
                                   const OnAccepted& accepted) {
    if (auto problem = serverProblem(settings)) return *problem;
    if (recipients.empty()) return SendResult::failed(kNoRecipientError, kNoRecipientText);

    std::unique_ptr<curl_slist, ListCleanup> rcpt;
    for (const std::string& recipient : recipients) {
        curl_slist* grown = curl_slist_append(rcpt.get(), envelopeAddress(recipient).c_str());
        if (grown == nullptr)
            return SendResult::failed(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        rcpt.release();
        rcpt.reset(grown);
    }
    Upload upload{&message};
    const std::string sender = envelopeAddress(from);
    return perform(settings, sendLimit_, accepted, &upload, [&](CURL* h) {
        curl_easy_setopt(h, CURLOPT_MAIL_FROM, sender.c_str());
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, readUpload);
        curl_easy_setopt(h, CURLOPT_READDATA, &upload);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    });
}

SendResult CurlMailTransport::login(const MailSettings& settings) {
    if (auto problem = serverProblem(settings)) return *problem;
    return perform(settings, sendLimit_, nullptr, nullptr, [](CURL* h) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    });
}

}  // namespace corwin::exporter::mail
