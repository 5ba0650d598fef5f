#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ircd {

class EventLoop;

// Reverse look-up of a peer's address, answered on the loop's thread. A name is given only when
// it resolves forward to the same address and consists of letters, digits, "-" and "." (at most
// 253 characters); otherwise, and after the time limit, the answer is no name.
class Resolver {
  public:
    using Done = std::function<void(std::optional<std::string> name)>;
    virtual ~Resolver() = default;
    // `done` runs exactly once, later (never inside Lookup), unless Cancel comes first.
    virtual std::uint64_t Lookup(const std::string& ipv4_address, Done done) = 0;
    virtual void Cancel(std::uint64_t lookup) = 0;
};

// c-ares on the event loop: the hosts file first, then the system's name servers, without
// threads.
std::unique_ptr<Resolver> MakeAresResolver(
    EventLoop& loop, std::chrono::milliseconds time_limit = std::chrono::milliseconds(5000));

// Answers every look-up with no name; for runs that must not ask any name server.
std::unique_ptr<Resolver> MakeNoNameResolver(EventLoop& loop);

// A name fit to be a host: letters, digits, "-" and ".", 1 to 253 characters.
bool IsAcceptableHostName(const std::string& name);

}  // namespace ircd
