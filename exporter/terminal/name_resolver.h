#pragma once
// Host names of the terminal list turned into addresses, in the visit. The
// system's resolver may hang on a name server that does not answer; a visit
// never waits on it longer than its limit, and gives it up at once when the
// run ends (the token).

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "exporter/base/cancel_token.h"

namespace corwin::exporter {

// The addresses of a name (IPv4 dotted, IPv6 in short form, without
// brackets), in the resolver's order of preference, or why there are none:
// a few Spanish words with the resolver's own reason.
struct ResolvedAddresses {
    std::vector<std::string> addresses;
};
struct UnresolvedName {
    std::string reason;
};
using NameResolution = std::variant<ResolvedAddresses, UnresolvedName>;

class NameResolver {
  public:
    virtual ~NameResolver() = default;
    // The addresses of `name` within `limit`; past it, or once `ending` is
    // requested, the name is unresolved and says why.
    virtual NameResolution resolve(const std::string& name, std::chrono::milliseconds limit,
                                   const CancelToken& ending) const = 0;
};

// A resolver that may block (the system's) asked on a thread of its own,
// which a visit leaves behind when the limit passes or the token is
// requested: the thread finishes on its own and nothing waits for it.
class ThreadedNameResolver final : public NameResolver {
  public:
    using Ask = std::function<NameResolution(const std::string& name)>;
    explicit ThreadedNameResolver(Ask ask) : ask_(std::move(ask)) {}
    NameResolution resolve(const std::string& name, std::chrono::milliseconds limit,
                           const CancelToken& ending) const override;

  private:
    Ask ask_;
};

// The system's resolver (its hosts file, its name servers), threaded.
const NameResolver& systemNameResolver();

}  // namespace corwin::exporter
