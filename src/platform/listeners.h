#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/unique_fd.h"

namespace ircd {

// The listening sockets, by numbers the owner chooses, and the accepted descriptors that the
// owner has neither taken nor closed yet. A listener that cannot accept for want of descriptors
// stops being watched for a while, and again once a descriptor is freed.
class Listeners {
  public:
    static constexpr int kAddressInUse = 24048;

    struct Events {
        // `handle` is the accepted descriptor, pending until taken or closed.
        std::function<void(int listener, int handle)> onAccept;
        // `code` is kAddressInUse for a port already in use, else the system's error number.
        std::function<void(int listener, int code, const std::string& description)> onError;
    };
    // Runs a task once the current handler has returned.
    using Defer = std::function<void(EventLoop::Task)>;

    Listeners(EventLoop& loop, Events events, Defer defer);
    ~Listeners();
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    bool SetPort(int listener, std::string_view port);
    std::int32_t Port(int listener) const;
    bool Listen(int listener);
    void Close(int listener);
    void Unload(int listener);
    bool IsListening(int listener) const;
    std::vector<int> Open() const;

    bool IsPending(int handle) const;
    // Hands over a pending descriptor; an empty one for a number that is not pending.
    UniqueFd TakePending(int handle);
    // Only a pending descriptor is closed: any other number may be reused already.
    void ClosePending(int handle);

    // Called whenever a descriptor is freed: the listeners paused for want of one, once their
    // pause is over, are watched again.
    void Resume();

  private:
    struct Listener;

    void OnReady(int listener);
    void Pause(int listener, Listener& l);
    std::vector<UniqueFd>::iterator Pending(int handle);

    EventLoop& loop_;
    Events events_;
    Defer defer_;
    std::map<int, std::unique_ptr<Listener>> listeners_;
    std::vector<UniqueFd> pending_;
};

}  // namespace ircd
