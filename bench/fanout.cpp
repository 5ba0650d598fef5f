// fanout: a load program for one IRC server's channel fan-out.
//
// Connects N clients, registers them, joins them all to one channel, then lets S of them send M
// channel messages each as fast as they can and measures how long the server takes until every
// other member has every message. Each worker thread owns a share of the connections and its
// own epoll set; the main thread only steps the phases and watches progress.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPadding = "the quick brown fox jumps over the lazy dog";
constexpr size_t kReadBufferSize = 1 << 20;
constexpr size_t kMaxLine = 1 << 16;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double Seconds(int64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

void AtomicMax(std::atomic<int64_t>& target, int64_t value) {
    int64_t seen = target.load(std::memory_order_relaxed);
    while (seen < value && !target.compare_exchange_weak(seen, value)) {
    }
}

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
std::pair<std::string_view, std::string_view> CutWord(std::string_view text) {
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return {text, {}};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

struct Options {
    std::string host = "127.0.0.1";
    std::string port = "6667";
    uint32_t clients = 1900;
    uint32_t senders = 10;
    uint32_t messages = 100;
    std::string channel = "#bench";
    uint32_t threads = 4;
    uint32_t timeout_s = 30;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: fanout [--host H] [--port P] [--clients N] [--senders S] "
                 "[--messages M] [--channel C] [--threads T] [--timeout SECONDS]\n"
                 "  --timeout: seconds without progress before the run is given up\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        bool ok = true;
        if (name == "--host") {
            o.host = value;
        } else if (name == "--port") {
            uint16_t port = 0;
            ok = ParseNumber(value, port) && port != 0;
            o.port = value;
        } else if (name == "--clients") {
            ok = ParseNumber(value, o.clients);
        } else if (name == "--senders") {
            ok = ParseNumber(value, o.senders);
        } else if (name == "--messages") {
            ok = ParseNumber(value, o.messages);
        } else if (name == "--channel") {
            o.channel = value;
            ok = !value.empty() && value.find_first_of(" ,\r\n") == std::string_view::npos;
        } else if (name == "--threads") {
            ok = ParseNumber(value, o.threads);
        } else if (name == "--timeout") {
            ok = ParseNumber(value, o.timeout_s);
        } else {
            ok = false;
        }
        if (!ok) return std::nullopt;
    }
    if (o.clients < 2 || o.senders < 1 || o.senders > o.clients || o.messages < 1 ||
        o.threads < 1 || o.timeout_s < 1) {
        return std::nullopt;
    }
    o.threads = std::min(o.threads, o.clients);
    return o;
}

enum class Phase : int { kIdle, kConnect, kJoin, kSend, kQuit };

// What the workers report to the main thread.
struct Shared {
    Options options;
    sockaddr_storage address{};
    socklen_t address_len = 0;
    uint64_t join_lines_expected = 0;
    // Connections opened but not yet welcomed, over all threads: keeps the server's listen
    // backlog from overflowing, which would stall clients in SYN retries.
    uint32_t connect_window = 64;

    std::atomic<uint32_t> registered{0};
    std::atomic<uint32_t> joined{0};
    std::atomic<uint32_t> complete{0};  // clients that have every message
    std::atomic<uint64_t> join_lines{0};
    std::atomic<uint64_t> deliveries{0};
    std::atomic<int64_t> last_welcome_ns{0};
    std::atomic<int64_t> last_names_end_ns{0};
    std::atomic<int64_t> last_delivery_ns{0};

    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::string error;

    void Fail(std::string text) {
        std::lock_guard lock(error_mutex);
        if (!failed.exchange(true)) error = std::move(text);
    }
};

class Worker {
  public:
    Worker(Shared& shared, uint32_t id, uint32_t count) : shared_(shared), id_(id), count_(count) {}

    bool Start() {
        epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
        wake_.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (epoll_.get() < 0 || wake_.get() < 0) return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeTag;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &ev) != 0) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Post(Phase phase) {
        phase_.store(phase);
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
    }

    void Stop() {
        stop_.store(true);
        Post(phase_.load());
        if (thread_.joinable()) thread_.join();
    }

    // Up to max clients that have not reached the phase's goal, with what they last got; only
    // for a stopped worker.
    std::string Unfinished(Phase phase, size_t max) const {
        std::string text;
        for (const Client& c : clients_) {
            if (max == 0) break;
            const bool done = phase == Phase::kConnect ? c.registered
                              : phase == Phase::kJoin  ? c.joined
                                                       : c.received >= c.expected;
            if (done) continue;
            --max;
            std::string state = phase == Phase::kConnect ? "no welcome"
                                : phase == Phase::kJoin
                                    ? "no end of NAMES"
                                    : std::to_string(c.received) + " of " +
                                          std::to_string(c.expected) + " messages";
            text += "  " + c.nick + (c.fd.get() < 0 ? " (closed): " : ": ") + state + LastError(c) +
                    "\n";
        }
        return text;
    }

  private:
    static constexpr uint64_t kWakeTag = UINT64_MAX;

    struct Client {
        Fd fd;
        uint32_t number = 0;  // over all threads
        std::string nick;
        bool connected = false;
        bool registered = false;
        bool joined = false;
        bool sender = false;
        uint32_t sender_number = 0;  // the first word of a sender's messages
        bool want_write = false;
        uint32_t received = 0;
        uint32_t expected = 0;
        std::vector<uint32_t> next_seq;  // per sender
        std::string partial;             // an unfinished line from the last read
        std::string out;
        std::string last_line;  // the last line that was neither PRIVMSG nor JOIN, for reports
    };

    // Counters of one read, added to the shared ones at once.
    struct Tally {
        uint32_t registered = 0;
        uint32_t joined = 0;
        uint32_t complete = 0;
        uint64_t join_lines = 0;
        uint64_t deliveries = 0;
    };

    const Options& options() const { return shared_.options; }

    void Run() {
        // Clients are dealt round-robin so that the senders spread over the threads.
        for (uint32_t n = id_; n < options().clients; n += count_) {
            Client& c = clients_.emplace_back();
            c.number = n;
            c.nick = "bn" + std::to_string(n);
            const uint32_t spacing = options().clients / options().senders;
            c.sender = n % spacing == 0 && n / spacing < options().senders;
            c.sender_number = n / spacing;
            c.next_seq.assign(options().senders, 0);
            c.expected = options().messages * (options().senders - (c.sender ? 1 : 0));
        }
        window_ = std::max<uint32_t>(1, (shared_.connect_window + count_ - 1) / count_);
        read_buffer_.resize(kReadBufferSize);

        std::vector<epoll_event> events(512);
        while (!stop_.load()) {
            const int n =
                ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), 100);
            if (n < 0 && errno != EINTR) {
                shared_.Fail(std::string("epoll_wait: ") + std::strerror(errno));
                return;
            }
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kWakeTag) {
                    uint64_t count = 0;
                    [[maybe_unused]] ssize_t r = ::read(wake_.get(), &count, sizeof count);
                    continue;
                }
                OnEvent(clients_[events[i].data.u32], events[i].events);
            }
            const Phase phase = phase_.load();
            if (phase != seen_phase_) {
                seen_phase_ = phase;
                Enter(phase);
            }
        }
    }

    void Enter(Phase phase) {
        switch (phase) {
            case Phase::kIdle:
                break;
            case Phase::kConnect:
                while (open_ < clients_.size() && pending_ < window_) Open(clients_[open_++]);
                break;
            case Phase::kJoin: {
                const std::string line = "JOIN " + options().channel + "\r\n";
                for (Client& c : clients_) Send(c, line);
                break;
            }
            case Phase::kSend: {
                Tally tally;
                for (Client& c : clients_) {
                    if (c.sender) SendMessages(c);
                    // The only sender of a run expects nothing.
                    if (c.expected == 0) ++tally.complete;
                }
                Publish(tally);
                break;
            }
            case Phase::kQuit:
                for (Client& c : clients_) Send(c, "QUIT :fanout done\r\n");
                break;
        }
    }

    void Open(Client& c) {
        ++pending_;
        const auto& address = shared_.address;
        c.fd.Reset(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (c.fd.get() < 0) {
            shared_.Fail(std::string("socket: ") + std::strerror(errno));
            return;
        }
        const int on = 1;
        ::setsockopt(c.fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const int r =
            ::connect(c.fd.get(), reinterpret_cast<const sockaddr*>(&address), shared_.address_len);
        if (r != 0 && errno != EINPROGRESS) {
            shared_.Fail(c.nick + ": connect: " + std::strerror(errno));
            return;
        }
        c.connected = r == 0;
        c.out = "NICK " + c.nick + "\r\nUSER " + c.nick + " 0 * :fanout client\r\n";
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (c.connected ? 0u : EPOLLOUT);
        ev.data.u32 = static_cast<uint32_t>(&c - clients_.data());
        c.want_write = !c.connected;
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c.fd.get(), &ev);
        if (c.connected) Flush(c);
    }

    void SendMessages(Client& c) {
        std::string lines;
        lines.reserve(options().messages * (options().channel.size() + kPadding.size() + 32));
        char digits[16];
        for (uint32_t seq = 0; seq < options().messages; ++seq) {
            lines += "PRIVMSG ";
            lines += options().channel;
            lines += " :";
            lines.append(digits,
                         std::to_chars(digits, digits + sizeof digits, c.sender_number).ptr);
            lines += ' ';
            lines.append(digits, std::to_chars(digits, digits + sizeof digits, seq).ptr);
            lines += ' ';
            lines += kPadding;
            lines += "\r\n";
        }
        Send(c, lines);
    }

    void Send(Client& c, std::string_view text) {
        if (c.fd.get() < 0) return;
        c.out += text;
        if (c.connected) Flush(c);
    }

    void Flush(Client& c) {
        size_t done = 0;
        while (done < c.out.size()) {
            const ssize_t n =
                ::send(c.fd.get(), c.out.data() + done, c.out.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                if (seen_phase_ != Phase::kQuit) {
                    shared_.Fail(c.nick + ": send: " + std::strerror(errno) + LastError(c));
                }
                c.out.clear();
                return;
            }
        }
        c.out.erase(0, done);
        WantWrite(c, !c.out.empty());
    }

    void WantWrite(Client& c, bool want) {
        if (c.want_write == want) return;
        c.want_write = want;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (want ? EPOLLOUT : 0u);
        ev.data.u32 = static_cast<uint32_t>(&c - clients_.data());
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
    }

    void OnEvent(Client& c, uint32_t events) {
        if (c.fd.get() < 0) return;
        if ((events & EPOLLOUT) && !c.connected) {
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(c.fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0) {
                shared_.Fail(c.nick + ": connect: " + std::strerror(error));
                c.fd.Reset();
                return;
            }
            c.connected = true;
        }
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) Read(c);
        if (c.fd.get() >= 0 && (events & EPOLLOUT)) Flush(c);
    }

    // Reads what the socket holds and handles every complete line in place; only an unfinished
    // last line is copied, to be put in front of the next read.
    void Read(Client& c) {
        char* buffer = read_buffer_.data();
        Tally tally;
        for (;;) {
            const size_t carried = c.partial.size();
            std::memcpy(buffer, c.partial.data(), carried);
            c.partial.clear();
            const ssize_t n = ::read(c.fd.get(), buffer + carried, read_buffer_.size() - carried);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                c.partial.assign(buffer, carried);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                if (seen_phase_ != Phase::kQuit) {
                    shared_.Fail(c.nick + ": " +
                                 (n == 0 ? std::string("the server closed the connection")
                                         : std::string("read: ") + std::strerror(errno)) +
                                 LastError(c));
                }
                c.fd.Reset();
                break;
            }
            const char* start = buffer;
            const char* end = buffer + carried + n;
            while (const char* nl =
                       static_cast<const char*>(std::memchr(start, '\n', end - start))) {
                const char* line_end = nl > start && nl[-1] == '\r' ? nl - 1 : nl;
                HandleLine(c, std::string_view(start, line_end - start), tally);
                start = nl + 1;
            }
            c.partial.assign(start, end - start);
            if (c.partial.size() > kMaxLine) {
                shared_.Fail(c.nick + ": a line of more than " + std::to_string(kMaxLine) +
                             " bytes arrived");
                c.fd.Reset();
                break;
            }
            if (static_cast<size_t>(n) < read_buffer_.size() - carried) break;
        }
        Publish(tally);
    }

    void HandleLine(Client& c, std::string_view line, Tally& tally) {
        std::string_view rest = line;
        if (!rest.empty() && rest.front() == ':') rest = CutWord(rest).second;
        const auto [command, params] = CutWord(rest);

        if (command == "PRIVMSG") {
            OnMessage(c, params, tally);
            return;
        }
        if (command == "JOIN") {
            ++tally.join_lines;
            return;
        }
        c.last_line = line;
        if (command == "PING") {
            Send(c, "PONG " + std::string(params) + "\r\n");
        } else if (command == "001") {
            if (c.registered) return;
            c.registered = true;
            ++tally.registered;
            AtomicMax(shared_.last_welcome_ns, NowNs());
            --pending_;
            while (open_ < clients_.size() && pending_ < window_) Open(clients_[open_++]);
        } else if (command == "366") {
            if (c.joined) return;
            c.joined = true;
            ++tally.joined;
            AtomicMax(shared_.last_names_end_ns, NowNs());
        } else if (command.size() == 3 && (command[0] == '4' || command[0] == '5') &&
                   command != "422") {
            // Every refusal means a broken run: a missing welcome, join or message.
            shared_.Fail(c.nick + " got: " + std::string(line));
        }
    }

    // A channel message of the form "<sender> <seq> <padding>": each member must get each
    // sender's messages once, in the order sent.
    void OnMessage(Client& c, std::string_view params, Tally& tally) {
        const size_t colon = params.find(" :");
        if (colon == std::string_view::npos) return;
        const auto [sender_text, after_sender] = CutWord(params.substr(colon + 2));
        const std::string_view seq_text = CutWord(after_sender).first;
        uint32_t sender = 0;
        uint32_t seq = 0;
        if (!ParseNumber(sender_text, sender) || !ParseNumber(seq_text, seq) ||
            sender >= c.next_seq.size() || seq != c.next_seq[sender]) {
            shared_.Fail(c.nick + " got an unexpected message: " + std::string(params));
            return;
        }
        ++c.next_seq[sender];
        ++c.received;
        ++tally.deliveries;
        if (c.received == c.expected) {
            ++tally.complete;
            AtomicMax(shared_.last_delivery_ns, NowNs());
        } else if (c.received > c.expected) {
            shared_.Fail(c.nick + " got more messages than were sent");
        }
    }

    void Publish(const Tally& t) {
        if (t.registered) shared_.registered += t.registered;
        if (t.joined) shared_.joined += t.joined;
        if (t.complete) shared_.complete += t.complete;
        if (t.join_lines) shared_.join_lines += t.join_lines;
        if (t.deliveries) shared_.deliveries += t.deliveries;
    }

    static std::string LastError(const Client& c) {
        return c.last_line.empty() ? std::string() : " (last line: " + c.last_line + ")";
    }

    Shared& shared_;
    const uint32_t id_;
    const uint32_t count_;
    Fd epoll_;
    Fd wake_;
    std::thread thread_;
    std::atomic<Phase> phase_{Phase::kIdle};
    std::atomic<bool> stop_{false};
    Phase seen_phase_ = Phase::kIdle;
    std::vector<Client> clients_;
    std::vector<char> read_buffer_;
    size_t open_ = 0;       // clients opened so far
    uint32_t pending_ = 0;  // opened and not yet welcomed
    uint32_t window_ = 1;
};

bool RaiseFileLimit(uint32_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= needed;
}

// Half the kernel's cap on listen backlogs, which every server's backlog is cut to; the other
// half leaves room for the server's other clients.
uint32_t ConnectWindow() {
    uint32_t cap = 128;
    if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        char text[32] = {};
        if (std::fgets(text, sizeof text, f)) {
            std::string_view v(text);
            while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
            if (!ParseNumber(v, cap)) cap = 128;
        }
        std::fclose(f);
    }
    return std::max<uint32_t>(1, cap / 2);
}

bool Resolve(Shared& shared) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(shared.options.host.c_str(), shared.options.port.c_str(), &hints, &found) !=
            0 ||
        found == nullptr) {
        return false;
    }
    std::memcpy(&shared.address, found->ai_addr, found->ai_addrlen);
    shared.address_len = found->ai_addrlen;
    ::freeaddrinfo(found);
    return true;
}

// Waits until done() holds; gives up when progress() has not moved for the timeout.
template <typename Done, typename Progress>
bool WaitFor(Shared& shared, uint32_t timeout_s, Done done, Progress progress) {
    uint64_t last = progress();
    auto last_change = Clock::now();
    while (!done()) {
        if (shared.failed.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

class Run {
  public:
    explicit Run(Shared& shared) : shared_(shared) {}
    ~Run() {
        for (auto& w : workers_) w->Stop();
    }

    int Go() {
        const Options& o = shared_.options;
        for (uint32_t i = 0; i < o.threads; ++i) {
            workers_.push_back(std::make_unique<Worker>(shared_, i, o.threads));
            if (!workers_.back()->Start()) return Error("cannot start a worker thread");
        }
        std::printf(
            "fanout: %s port %s, %u clients, %u senders x %u messages, %s, %u threads, "
            "at most %u clients connecting at once\n",
            o.host.c_str(), o.port.c_str(), o.clients, o.senders, o.messages, o.channel.c_str(),
            o.threads, std::min(o.clients, shared_.connect_window));
        std::fflush(stdout);

        const int64_t start = NowNs();
        Post(Phase::kConnect);
        if (!WaitFor(
                shared_, o.timeout_s, [&] { return shared_.registered.load() == o.clients; },
                [&] { return shared_.registered.load(); })) {
            return Error("registration stalled: " + std::to_string(shared_.registered.load()) +
                         " of " + std::to_string(o.clients) + " clients welcomed");
        }
        const int64_t registered = shared_.last_welcome_ns.load() - start;

        Post(Phase::kJoin);
        if (!WaitFor(
                shared_, o.timeout_s, [&] { return shared_.joined.load() == o.clients; },
                [&] { return shared_.joined.load(); })) {
            return Error("joining stalled: " + std::to_string(shared_.joined.load()) + " of " +
                         std::to_string(o.clients) + " clients have the end of NAMES");
        }
        const int64_t connect_join = shared_.last_names_end_ns.load() - start;

        // The JOIN lines of the last joiners may still be on their way to earlier members; let
        // them arrive so that they do not count against the messages.
        if (!WaitFor(
                shared_, 2,
                [&] { return shared_.join_lines.load() >= shared_.join_lines_expected; },
                [&] { return shared_.join_lines.load(); })) {
            if (shared_.failed.load()) return Error("");
            std::printf("note: %llu of %llu JOIN lines arrived; going on\n",
                        static_cast<unsigned long long>(shared_.join_lines.load()),
                        static_cast<unsigned long long>(shared_.join_lines_expected));
        }

        const uint64_t expected = uint64_t{o.senders} * o.messages * (o.clients - 1);
        const int64_t send_start = NowNs();
        Post(Phase::kSend);
        if (!WaitFor(
                shared_, o.timeout_s, [&] { return shared_.complete.load() == o.clients; },
                [&] { return shared_.deliveries.load(); })) {
            return Error("deliveries stalled: " + std::to_string(shared_.deliveries.load()) +
                         " of " + std::to_string(expected) + " arrived; " +
                         std::to_string(shared_.complete.load()) + " of " +
                         std::to_string(o.clients) + " clients have every message");
        }
        const int64_t delivery = shared_.last_delivery_ns.load() - send_start;
        const double per_s = static_cast<double>(expected) / Seconds(delivery);

        std::printf("registered        %u clients in %.3f s\n", o.clients, Seconds(registered));
        std::printf("connect-and-join  %u clients in %.3f s\n", o.clients, Seconds(connect_join));
        std::printf("delivered         %llu channel messages in %.3f s\n",
                    static_cast<unsigned long long>(expected), Seconds(delivery));
        std::printf("deliveries/s      %.0f\n", per_s);
        std::printf(
            "RESULT clients=%u senders=%u messages=%u register_s=%.3f connect_join_s=%.3f "
            "delivery_s=%.3f deliveries=%llu deliveries_per_s=%.0f\n",
            o.clients, o.senders, o.messages, Seconds(registered), Seconds(connect_join),
            Seconds(delivery), static_cast<unsigned long long>(expected), per_s);
        std::fflush(stdout);

        Post(Phase::kQuit);
        // Give the QUIT lines a moment to leave before the sockets close.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
    }

  private:
    void Post(Phase phase) {
        phase_ = phase;
        for (auto& w : workers_) w->Post(phase);
    }

    // Reports a failed run, with a few of the clients that did not get through the phase.
    int Error(const std::string& text) {
        for (auto& w : workers_) w->Stop();
        std::string unfinished;
        if (phase_ != Phase::kIdle) {
            for (auto& w : workers_) unfinished += w->Unfinished(phase_, 1);
        }
        std::lock_guard lock(shared_.error_mutex);
        std::fprintf(stderr, "fanout: %s%s%s\n%s", text.c_str(),
                     !text.empty() && !shared_.error.empty() ? ": " : "", shared_.error.c_str(),
                     unfinished.c_str());
        return 1;
    }

    Shared& shared_;
    std::vector<std::unique_ptr<Worker>> workers_;
    Phase phase_ = Phase::kIdle;
};

}  // namespace

int main(int argc, char** argv) {
    Shared shared;
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        Usage();
        return 2;
    }
    shared.options = *options;
    const uint64_t n = options->clients;
    shared.join_lines_expected = n * (n + 1) / 2;  // each joiner's line reaches it and those before
    shared.connect_window = ConnectWindow();

    if (!RaiseFileLimit(options->clients + 64)) {
        std::fprintf(stderr, "fanout: the open-file limit is below %u\n", options->clients + 64);
        return 1;
    }
    if (!Resolve(shared)) {
        std::fprintf(stderr, "fanout: cannot resolve %s\n", options->host.c_str());
        return 1;
    }
    Run run(shared);
    return run.Go();
}
