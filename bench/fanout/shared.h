// What the fanout's threads share: the options, the address of the server, the progress that the
// workers report to the main thread, who sends what in each phase, and the wait on progress.
#pragma once

#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../load_common.h"
#include "options.h"

namespace fanout {

using bench::Clock;

constexpr std::string_view kPadding = "the quick brown fox jumps over the lazy dog";
constexpr std::string_view kBig = "#bench";
constexpr std::string_view kSmall = "#small";

inline int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

inline double Seconds(int64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

inline void AtomicMax(std::atomic<int64_t>& target, int64_t value) {
    int64_t seen = target.load(std::memory_order_relaxed);
    while (seen < value && !target.compare_exchange_weak(seen, value)) {
    }
}

inline double ThreadCpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What the workers report to the main thread.
struct Shared {
    Options options;
    sockaddr_storage address{};
    socklen_t address_len = 0;
    // Connections opened but not yet welcomed, over all threads: keeps the server's listen
    // backlog from overflowing, which would stall clients in SYN retries.
    uint32_t connect_window = 64;

    std::atomic<uint32_t> registered{0};
    std::atomic<uint32_t> names_ends{0};
    std::atomic<uint64_t> join_lines{0};
    std::atomic<int64_t> last_welcome_ns{0};
    std::atomic<int64_t> last_names_end_ns{0};
    std::atomic<bool> stopping{false};

    // Per burst: members with every message, deliveries so far, the last member's receipt.
    std::vector<std::unique_ptr<std::atomic<uint32_t>>> complete;
    std::vector<std::unique_ptr<std::atomic<uint64_t>>> deliveries;
    std::vector<std::unique_ptr<std::atomic<int64_t>>> last_delivery_ns;
    // Per single message: members that have it, the last receipt, the send.
    std::vector<std::unique_ptr<std::atomic<uint32_t>>> single_count;
    std::vector<std::unique_ptr<std::atomic<int64_t>>> single_last_ns;
    std::vector<std::unique_ptr<std::atomic<int64_t>>> single_sent_ns;

    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::string error;

    void Fail(std::string text) {
        std::lock_guard lock(error_mutex);
        if (!failed.exchange(true)) error = std::move(text);
    }

    template <typename T>
    static void Size(std::vector<std::unique_ptr<std::atomic<T>>>& v, size_t n) {
        for (size_t i = 0; i < n; ++i) v.push_back(std::make_unique<std::atomic<T>>(0));
    }
};

inline uint32_t Spacing(const Options& o) {
    return o.clients / o.senders;
}
// Each burst has senders of its own, spread over the members, and each single message a sender
// of its own: the server's flood limits count messages per user and minute.
inline bool IsSender(const Options& o, uint32_t n, uint32_t round) {
    return n >= round && (n - round) % Spacing(o) == 0 && (n - round) / Spacing(o) < o.senders &&
           n < o.clients;
}
inline uint32_t SenderNumber(const Options& o, uint32_t n, uint32_t round) {
    return (n - round) / Spacing(o);
}
inline uint32_t SingleSender(const Options& o, uint32_t index) {
    if (index < o.singles) return o.small + index % (o.clients - o.small);
    return (index - o.singles) % o.small;
}

// "<tag> <sender> <seq> <padding>": B<round> for a burst, S<index> for a single message.
inline void AppendMessageText(std::string& out, char kind, uint32_t round, uint32_t sender,
                              uint32_t seq) {
    char digits[16];
    out += kind;
    out.append(digits, std::to_chars(digits, digits + sizeof digits, round).ptr);
    out += ' ';
    out.append(digits, std::to_chars(digits, digits + sizeof digits, sender).ptr);
    out += ' ';
    out.append(digits, std::to_chars(digits, digits + sizeof digits, seq).ptr);
    out += ' ';
    out += kPadding;
}

// Waits until done() holds; gives up when progress() has not moved for the timeout.
template <typename Done, typename Progress>
bool WaitFor(Shared& shared, uint32_t timeout_s, Done done, Progress progress) {
    uint64_t last = progress();
    auto last_change = Clock::now();
    while (!done()) {
        if (shared.failed.load()) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const uint64_t now = progress();
        if (now != last) {
            last = now;
            last_change = Clock::now();
        } else if (Clock::now() - last_change > std::chrono::seconds(timeout_s)) {
            return false;
        }
    }
    return true;
}

}  // namespace fanout
