#include "exporter/terminal/name_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corwin::exporter {

namespace {

// The resolver's reason in the administrator's words, its code beside them.
std::string reasonOf(int code, int systemError) {
    switch (code) {
        case EAI_NONAME:
            return "el nombre no existe (EAI_NONAME)";
#ifdef EAI_NODATA
        case EAI_NODATA:
            return "el nombre no tiene dirección (EAI_NODATA)";
#endif
        case EAI_AGAIN:
            return "el servidor de nombres no contestó o no pudo resolverlo por ahora (EAI_AGAIN)";
        case EAI_FAIL:
            return "el servidor de nombres falló (EAI_FAIL)";
        case EAI_MEMORY:
            return "sin memoria para resolverlo (EAI_MEMORY)";
        case EAI_SYSTEM:
            return "error del sistema " + std::to_string(systemError) + " (EAI_SYSTEM)";
        default:
            return "el resolvedor contestó con el código " + std::to_string(code);
    }
}

// One question to the system's resolver, shared by the visit that waits on
// it and the thread that asks it: whichever leaves last frees it.
struct Question {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<NameResolution> answer;
};

NameResolution ask(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (code != 0) return UnresolvedName{reasonOf(code, errno)};
    ResolvedAddresses resolved;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes = nullptr;
        if (a->ai_family == AF_INET) {
            bytes = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        } else if (a->ai_family == AF_INET6) {
            bytes = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        }
        if (!bytes || !::inet_ntop(a->ai_family, bytes, text, sizeof text)) continue;
        if (std::find(resolved.addresses.begin(), resolved.addresses.end(), text) ==
            resolved.addresses.end()) {
            resolved.addresses.emplace_back(text);
        }
    }
    ::freeaddrinfo(found);
    if (resolved.addresses.empty()) {
        return UnresolvedName{"el nombre no tiene dirección IPv4 ni IPv6"};
    }
    return resolved;
}

// While a visit waits, it looks at the token this often.
constexpr std::chrono::milliseconds kTokenCheck{100};

}  // namespace

NameResolution ThreadedNameResolver::resolve(const std::string& name,
                                             std::chrono::milliseconds limit,
                                             const CancelToken& ending) const {
    auto question = std::make_shared<Question>();
    // The thread keeps the question and its own copy of the resolver alive;
    // a visit that stops waiting leaves it to finish on its own.
    std::thread([question, name, ask = ask_] {
        NameResolution answer = ask(name);
        {
            std::lock_guard lock(question->mutex);
            question->answer = std::move(answer);
        }
        question->answered.notify_all();
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(question->mutex);
    while (!question->answer) {
        if (ending.requested()) return UnresolvedName{"la corrida terminó antes de resolverlo"};
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return UnresolvedName{"el resolvedor no contestó en " +
                                  std::to_string(limit.count()) + " ms"};
        }
        question->answered.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kTokenCheck));
    }
    return *question->answer;
}

const NameResolver& systemNameResolver() {
    static const ThreadedNameResolver resolver(ask);
    return resolver;
}

}  // namespace corwin::exporter
