// What the benchmark's load programs share: a descriptor that closes itself, non-blocking sends,
// the cuts of a received line, number parsing and the memory figures of the server under load.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace bench {

using Clock = std::chrono::steady_clock;

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// The first word of text and the rest after its blank (all of text and "" when it has none).
inline std::pair<std::string_view, std::string_view> CutWord(std::string_view text) {
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return {text, {}};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

// The command word of a received line (the numeric of a reply) and its parameters.
inline std::pair<std::string_view, std::string_view> CommandOf(std::string_view line) {
    if (!line.empty() && line.front() == ':') line = CutWord(line).second;
    return CutWord(line);
}

// Sends what the non-blocking socket takes of out now and drops that from out; 0, or the errno
// of a send that failed.
inline int SendQueued(int fd, std::string& out) {
    size_t sent = 0;
    int error = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        error = n < 0 ? errno : EPIPE;
        break;
    }
    out.erase(0, sent);
    return error;
}

// A "Name:   value kB" field of /proc/PID/status, in kB.
inline std::optional<int64_t> StatusKb(pid_t pid, std::string_view name) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        std::string_view text = line;
        if (!text.starts_with(name) || text.substr(name.size(), 1) != ":") continue;
        text.remove_prefix(name.size() + 1);
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t")));
        int64_t kb = 0;
        if (!ParseNumber(CutWord(text).first, kb)) return std::nullopt;
        return kb;
    }
    return std::nullopt;
}

// Starts VmHWM afresh from the current RSS, so that a peak belongs to what follows.
inline bool ResetPeak(pid_t pid) {
    if (pid <= 0) return false;
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5\n";
    return static_cast<bool>(out.flush());
}

}  // namespace bench
