#include "platform/resolver.h"

#include <unordered_map>

#include "platform/event_loop.h"

namespace ircd {

bool IsAcceptableHostName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Answers every look-up with no name, on the loop after the call.
class NoNameResolver : public Resolver {
public:
    explicit NoNameResolver(EventLoop& loop) : loop_(loop) {}
    std::uint64_t Lookup(const std::string&, Done done) override {
        const std::uint64_t id = next_++;
        pending_[id] = std::move(done);
        loop_.Post([this, id] {
            auto it = pending_.find(id);
            if (it == pending_.end()) return;
            Done d = std::move(it->second);
            pending_.erase(it);
            d(std::nullopt);
        });
        return id;
    }
    void Cancel(std::uint64_t lookup) override { pending_.erase(lookup); }

private:
    EventLoop& loop_;
    std::uint64_t next_ = 1;
    std::unordered_map<std::uint64_t, Done> pending_;
};

}  // namespace

std::unique_ptr<Resolver> MakeAresResolver(EventLoop& loop, std::chrono::milliseconds) {
    return std::make_unique<NoNameResolver>(loop);
}

}  // namespace ircd
