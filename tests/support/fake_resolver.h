#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/resolver.h"

namespace ircd::test {

// A resolver that never leaves the process. Each look-up waits until the test answers it, or,
// given a loop and `automatic`, is answered from `names` on the loop's next pass.
class FakeResolver : public Resolver {
  public:
    explicit FakeResolver(EventLoop* loop = nullptr) : loop_(loop) {}

    std::map<std::string, std::string> names;  // address -> name; absent means no name
    bool automatic = true;
    std::vector<std::string> asked;
    std::vector<std::uint64_t> cancelled;

    std::uint64_t Lookup(const std::string& address, Done done) override {
        const std::uint64_t id = next_++;
        asked.push_back(address);
        pending_[id] = {address, std::move(done)};
        if (loop_ && automatic) {
            std::weak_ptr<char> alive = alive_;
            loop_->Post([this, alive, id] {
                if (!alive.expired()) AnswerFromNames(id);
            });
        }
        return id;
    }
    void Cancel(std::uint64_t id) override {
        cancelled.push_back(id);
        pending_.erase(id);
    }

    std::size_t pending() const { return pending_.size(); }
    std::uint64_t lastId() const { return next_ - 1; }

    // Answers one look-up with `name` (nullopt: no name); false when it is not pending.
    bool Answer(std::uint64_t id, std::optional<std::string> name) {
        auto it = pending_.find(id);
        if (it == pending_.end()) return false;
        Done done = std::move(it->second.done);
        pending_.erase(it);
        done(std::move(name));
        return true;
    }
    bool AnswerFromNames(std::uint64_t id) {
        auto it = pending_.find(id);
        if (it == pending_.end()) return false;
        auto name = names.find(it->second.address);
        return Answer(
            id, name == names.end() ? std::nullopt : std::optional<std::string>(name->second));
    }
    void AnswerAll() {
        while (!pending_.empty()) AnswerFromNames(pending_.begin()->first);
    }

  private:
    struct Pending {
        std::string address;
        Done done;
    };
    EventLoop* loop_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Pending> pending_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace ircd::test
