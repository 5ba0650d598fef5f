// fanout: the load program of the benchmark.
//
// Drives one IRC server through the phases that README.md lists and prints one RESULT line of
// figures. The server's CPU time and memory come from /proc of --server-pid. With --floor the
// program plays a bare server itself: it accepts the same clients and sends them the same lines
// as a server would relay, one sendmsg per member per burst and one send per member per single
// message, so its figures are the kernel's share of the work.
//
// Each worker thread owns a share of the connections and its own epoll set; the main thread
// steps the phases, watches progress and reads the figures.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "load_common.h"

namespace {

using bench::Clock;
using bench::CommandOf;
using bench::CutWord;
using bench::Fd;
using bench::ParseNumber;
using bench::SendQueued;
using bench::StatusKb;

constexpr std::string_view kPadding = "the quick brown fox jumps over the lazy dog";
constexpr std::string_view kBig = "#bench";
constexpr std::string_view kSmall = "#small";
// Read() prepends an unfinished line of at most kMaxLine bytes to the next read, so this buffer
// must stay larger than kMaxLine or a read could be left with no room.
constexpr size_t kReadBufferSize = 1 << 20;
constexpr size_t kMaxLine = 1 << 16;
// A single message slower than this, 40 ms, is counted in the over40 figures.
constexpr int64_t kSlowNs = 40'000'000;

// Workers and the main thread both stamp with this clock, so a receipt noted on one thread can be
// subtracted from a send noted on another.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double Seconds(int64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

// Raises target to value and never lowers it. A failed exchange reloads seen, so the loop ends
// either when the value is stored or when another thread has already stored one at least as large.
void AtomicMax(std::atomic<int64_t>& target, int64_t value) {
    int64_t seen = target.load(std::memory_order_relaxed);
    while (seen < value && !target.compare_exchange_weak(seen, value)) {
    }
}

// The defaults describe one complete run. ParseOptions checks how the counts relate to each other,
// and later code divides and subtracts by them without checking again.
struct Options {
    std::string host = "127.0.0.1";
    std::string port;
    uint32_t clients = 1900;  // members of #bench
    uint32_t small = 100;     // the first of them are also members of #small
    uint32_t senders = 10;    // of each burst
    uint32_t messages = 100;  // per sender and burst
    uint32_t warm = 3;        // bursts after the first
    uint32_t singles = 100;   // single messages to #bench
    uint32_t small_singles = 300;
    uint32_t stop_users = 2000;  // users in #bench when the server is stopped; 0 skips the stop
    uint32_t threads = 4;
    uint32_t timeout_s = 30;
    pid_t server_pid = 0;
    bool floor = false;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: fanout (--port P --server-pid PID | --floor) [--host H] [--clients N]\n"
                 "              [--small N] [--senders S] [--messages M] [--warm W]\n"
                 "              [--singles K] [--small-singles K] [--stop-users N]\n"
                 "              [--threads T] [--timeout SECONDS]\n"
                 "  --timeout: seconds without progress before the run is given up\n");
}

// Gives nothing back for an unknown name, a missing value, a number that does not parse or a
// combination that cannot be run; main then prints the usage text. A repeated option takes its
// last value.
std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--floor") {
            o.floor = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        bool ok = true;
        if (name == "--host") {
            o.host = value;
        } else if (name == "--port") {
            // The number is parsed only to check its range; the text itself is kept, because
            // getaddrinfo takes the port as a string.
            uint16_t port = 0;
            ok = ParseNumber(value, port) && port != 0;
            o.port = value;
        } else if (name == "--server-pid") {
            ok = ParseNumber(value, o.server_pid) && o.server_pid > 0;
        } else if (name == "--clients") {
            ok = ParseNumber(value, o.clients);
        } else if (name == "--small") {
            ok = ParseNumber(value, o.small);
        } else if (name == "--senders") {
            ok = ParseNumber(value, o.senders);
        } else if (name == "--messages") {
            ok = ParseNumber(value, o.messages);
        } else if (name == "--warm") {
            ok = ParseNumber(value, o.warm);
        } else if (name == "--singles") {
            ok = ParseNumber(value, o.singles);
        } else if (name == "--small-singles") {
            ok = ParseNumber(value, o.small_singles);
        } else if (name == "--stop-users") {
            ok = ParseNumber(value, o.stop_users);
        } else if (name == "--threads") {
            ok = ParseNumber(value, o.threads);
        } else if (name == "--timeout") {
            ok = ParseNumber(value, o.timeout_s);
        } else {
            ok = false;
        }
        if (!ok) return std::nullopt;
    }
    // At least two members in each channel keep "members - 1", the receivers of a message, above
    // zero where the figures divide by it. Having no more senders than clients keeps Spacing() at
    // one or more.
    if (o.clients < 2 || o.senders < 1 || o.senders > o.clients || o.messages < 1 || o.small < 2 ||
        o.small > o.clients || o.threads < 1 || o.timeout_s < 1) {
        return std::nullopt;
    }
    // Both comparisons hold --floor against the server options: with it neither a port nor a pid
    // may be given, and without it both must be.
    if (o.floor != o.port.empty() || o.floor != (o.server_pid == 0)) return std::nullopt;
    // The stop phase adds users to those already connected, so a target below clients cannot be
    // reached and turns the phase off. A floor run has no server process to stop.
    if (o.floor || o.stop_users < o.clients) o.stop_users = 0;
    // Burst r uses the senders r, r + spacing, r + 2 * spacing and so on, so rounds 0 to warm must
    // all stay below the spacing or two bursts would share senders. With 1900 clients and 10
    // senders the spacing is 190, and warm may be at most 189.
    if (o.warm >= o.clients / o.senders) return std::nullopt;
    // No worker is left without a client of its own.
    o.threads = std::min(o.threads, o.clients);
    return o;
}

// The server process as /proc shows it.
struct ServerProcess {
    pid_t pid = 0;

    // utime + stime, in seconds.
    std::optional<double> Cpu() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name may hold blanks; the fields after it are counted from its ")".
        const size_t close = text.rfind(')');
        if (close == std::string::npos) return std::nullopt;
        // Skips the ")" and the blank after it, so the first word read is the process state.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // The state is field 3 of the line, which is why counting starts there. utime is field 14
        // and stime field 15, the 12th and 13th words read here; both count clock ticks, which
        // sysconf turns into seconds.
        for (int n = 3; fields >> field; ++n) {
            if (n == 14) utime = std::stoull(field);
            if (n == 15) {
                stime = std::stoull(field);
                return static_cast<double>(utime + stime) /
                       static_cast<double>(::sysconf(_SC_CLK_TCK));
            }
        }
        return std::nullopt;
    }

    std::optional<int64_t> Status(std::string_view name) const { return StatusKb(pid, name); }
    // A value of -1 stands for a size that could not be read, and it goes into the figures as it
    // is.
    int64_t Rss() const { return Status("VmRSS").value_or(-1); }
    bool ResetPeak() const { return bench::ResetPeak(pid); }

    // An exited process still answers signal 0 until its parent has waited for it, so the state
    // letter is checked too, and Z counts as gone. So does a stat file that yields no text, as
    // happens when the process vanishes between the two checks.
    bool Gone() const {
        if (::kill(pid, 0) != 0) return true;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
    }
};

// Covers the calling thread alone. The floor server sends from the main thread, so its figures
// leave out the workers that play the clients.
double ThreadCpu() {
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
    // Set before the clients quit or the server is told to stop. From then on a closed connection
    // or a failed send is expected and no longer reported through Fail.
    std::atomic<bool> stopping{false};

    // Per burst: members with every message, deliveries so far, the last member's receipt.
    std::vector<std::unique_ptr<std::atomic<uint32_t>>> complete;
    // The vectors hold pointers because an atomic can be neither copied nor moved when a vector
    // grows. Run::Go sizes them all before the first worker starts, so the workers may index them
    // without a lock.
    std::vector<std::unique_ptr<std::atomic<uint64_t>>> deliveries;
    std::vector<std::unique_ptr<std::atomic<int64_t>>> last_delivery_ns;
    // Per single message: members that have it, the last receipt, the send.
    std::vector<std::unique_ptr<std::atomic<uint32_t>>> single_count;
    std::vector<std::unique_ptr<std::atomic<int64_t>>> single_last_ns;
    std::vector<std::unique_ptr<std::atomic<int64_t>>> single_sent_ns;

    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::string error;

    // Keeps the first error, since later ones tend to follow from it. The flag is raised while the
    // mutex is held, so a reader that sees it and then takes the mutex finds the text complete.
    void Fail(std::string text) {
        std::lock_guard lock(error_mutex);
        if (!failed.exchange(true)) error = std::move(text);
    }

    // Appends n counters that start at zero; Go calls it once for each vector.
    template <typename T>
    static void Size(std::vector<std::unique_ptr<std::atomic<T>>>& v, size_t n) {
        for (size_t i = 0; i < n; ++i) v.push_back(std::make_unique<std::atomic<T>>(0));
    }
};

// Distance between the numbers of two neighbouring senders of a burst, rounded down: 1900 clients
// and 10 senders give 190.
uint32_t Spacing(const Options& o) {
    return o.clients / o.senders;
}
// Each burst has senders of its own, spread over the members, and each single message a sender
// of its own: the server's flood limits count messages per user and minute.
bool IsSender(const Options& o, uint32_t n, uint32_t round) {
    // With spacing 190 and 10 senders, round 2 picks clients 2, 192, 382 and so on up to 1712.
    // Client 1902 would be sender number 10 and is turned down. The test n >= round comes first
    // because the unsigned subtraction would wrap around below it.
    return n >= round && (n - round) % Spacing(o) == 0 && (n - round) / Spacing(o) < o.senders &&
           n < o.clients;
}
// The position among the senders of the round, from 0: client 192 in round 2 is sender 1. It has a
// meaning only where IsSender holds.
uint32_t SenderNumber(const Options& o, uint32_t n, uint32_t round) {
    return (n - round) / Spacing(o);
}
// Messages to #bench come from clients outside #small, and the later indexes, meant for #small,
// come from its own members. With the defaults index 0 is sent by client 100, index 99 by client
// 199, index 100 by client 0 and index 399 by client 99.
uint32_t SingleSender(const Options& o, uint32_t index) {
    if (index < o.singles) return o.small + index % (o.clients - o.small);
    return (index - o.singles) % o.small;
}

// "<tag> <sender> <seq> <padding>": B<round> for a burst, S<index> for a single message.
void AppendMessageText(std::string& out, char kind, uint32_t round, uint32_t sender, uint32_t seq) {
    // A 32-bit number has at most ten digits, so to_chars cannot run out of room. It writes no
    // terminating zero; the pointer it returns marks the end for append.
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

// One thread with its epoll set and its share of the clients. Other threads reach a running worker
// through Post and Stop; ConnectBelow, Join, Burst, Single and Quit are run as posted tasks, so
// the client state needs no lock.
class Worker {
  public:
    Worker(Shared& shared, uint32_t id, uint32_t count) : shared_(shared), id_(id), count_(count) {}

    // Everything the thread uses is built before the thread is created. When this returns false no
    // thread runs, and Stop may still be called because it checks joinable().
    bool Start() {
        epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
        wake_.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (epoll_.get() < 0 || wake_.get() < 0) return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeTag;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &ev) != 0) return false;
        // Clients are dealt round-robin so that the senders spread over the threads.
        const uint32_t total = std::max(options().clients, options().stop_users);
        // Worker 1 of 4 owns clients 1, 5, 9 and so on. The numbers ascend within clients_, which
        // OpenMore relies on, and client n belongs to worker n % count_, which Run::Singles relies
        // on.
        for (uint32_t n = id_; n < total; n += count_) {
            Client& c = clients_.emplace_back();
            c.number = n;
            c.nick = "bn" + std::to_string(n);
            c.next_seq.assign(options().senders, 0);
        }
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    // Runs the task on the worker's thread.
    void Post(std::function<void(Worker&)> task) {
        {
            // The task is queued before the eventfd is written, so the worker that wakes up finds
            // it. The lock ends with this block and is not held during the write.
            std::lock_guard lock(tasks_mutex_);
            tasks_.push_back(std::move(task));
        }
        // The eventfd adds up what is written to it, so several posts may cause one wake-up; the
        // worker then takes the whole queue.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
    }

    // The flag goes up before the empty task wakes the thread, so the loop test sees it without
    // waiting for the epoll timeout. A second call does no harm, which matters because both
    // Run::Error and the destructor of Run stop the workers.
    void Stop() {
        stop_.store(true);
        Post([](Worker&) {});
        if (thread_.joinable()) thread_.join();
    }

    // Opens the clients numbered below `limit`, a window at a time.
    void ConnectBelow(uint32_t limit) {
        // May be called again with a higher limit; clients that are already open stay as they are,
        // and opening goes on from open_.
        limit_ = limit;
        OpenMore();
    }

    // Joins clients numbered from `from` below `to` to #bench, and those below `small` to #small.
    void Join(uint32_t from, uint32_t to, uint32_t small) {
        for (Client& c : clients_) {
            if (c.number < from || c.number >= to) continue;
            std::string line = "JOIN " + std::string(kBig) + "\r\n";
            // A member of both channels sends both JOIN lines at once and later counts two ends of
            // NAMES, the number Run::Go waits for. Passing 0 for small joins #bench alone.
            if (c.number < small) line += "JOIN " + std::string(kSmall) + "\r\n";
            Send(c, line);
        }
    }

    void Burst(uint32_t round) {
        const Options& o = options();
        for (Client& c : clients_) {
            if (!IsSender(o, c.number, round)) continue;
            // The only sender of a burst expects nothing.
            if (o.senders == 1) shared_.complete[round]->fetch_add(1);
            std::string lines;
            // All the lines of a sender are built first and handed over as one block, so the burst
            // is not slowed by a system call per message.
            for (uint32_t seq = 0; seq < o.messages; ++seq) {
                lines += "PRIVMSG ";
                lines += kBig;
                lines += " :";
                AppendMessageText(lines, 'B', round, SenderNumber(o, c.number, round), seq);
                lines += "\r\n";
            }
            Send(c, lines);
        }
    }

    // The client numbered `number` sends single message `index` to the channel.
    void Single(uint32_t index, uint32_t number, std::string_view channel) {
        for (Client& c : clients_) {
            if (c.number != number) continue;
            std::string line = "PRIVMSG " + std::string(channel) + " :";
            AppendMessageText(line, 'S', index, number, index);
            line += "\r\n";
            // Stored before the send, so the latency includes the system call and the time cannot
            // be later than the first receipt.
            shared_.single_sent_ns[index]->store(NowNs());
            Send(c, line);
        }
    }

    void Quit() {
        // The stopping flag must already be set, because the server will answer by closing the
        // connections.
        for (Client& c : clients_) Send(c, "QUIT :fanout done\r\n");
    }

    // Up to max clients below `limit` that lack what `done` asks for, with their last line;
    // only for a stopped worker.
    template <typename Done>
    std::string Unfinished(uint32_t limit, size_t max, Done done) const {
        std::string text;
        for (const Client& c : clients_) {
            if (max == 0) break;
            if (c.number >= limit || done(c)) continue;
            --max;
            text += "  " + c.nick + (c.fd.get() < 0 ? " (closed)" : "") + LastError(c) + "\n";
        }
        return text;
    }

    // State of one connection, touched by the worker's thread alone while it runs. Unfinished
    // reads it after the thread has been joined.
    struct Client {
        Fd fd;
        uint32_t number = 0;  // over all threads
        std::string nick;
        bool opened = false;
        bool connected = false;
        // Set by the first welcome, so that a second one is not counted.
        bool registered = false;
        uint32_t names_ends = 0;
        // Mirrors whether EPOLLOUT is set for the socket in the epoll set, which spares a system
        // call when nothing changes.
        bool want_write = false;
        // Starts at -1, which no burst number equals, so the first message of round 0 also resets
        // the counters below.
        int64_t round = -1;  // the burst being received
        uint32_t received = 0;
        std::vector<uint32_t> next_seq;  // per sender, in the current burst
        std::string partial;             // an unfinished line from the last read
        // Bytes still to be sent. It also collects text while the connection is being set up.
        std::string out;
        std::string last_line;  // the last line that was neither PRIVMSG nor JOIN, for reports
    };

  private:
    // Clients store a 32-bit index in event data that was zeroed beforehand, so their events
    // cannot equal this all-ones value.
    static constexpr uint64_t kWakeTag = UINT64_MAX;

    const Options& options() const { return shared_.options; }

    void Run() {
        // The share of the common window, rounded up and at least one: a window of 64 over 4
        // threads gives 16 each, and over 10 threads 7 each.
        window_ = std::max<uint32_t>(1, (shared_.connect_window + count_ - 1) / count_);
        read_buffer_.resize(kReadBufferSize);
        std::vector<epoll_event> events(512);
        while (!stop_.load()) {
            // The wait ends after 100 ms at the latest, so the stop flag and the queue are looked
            // at even when no event comes.
            const int n =
                ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), 100);
            // An interrupted wait leaves n at -1; the event loop below is then skipped and the
            // tasks are still looked at.
            if (n < 0 && errno != EINTR) {
                shared_.Fail(std::string("epoll_wait: ") + std::strerror(errno));
                return;
            }
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kWakeTag) {
                    // Reading sets the eventfd back to zero. Without it the level-triggered epoll
                    // would report the descriptor again at once and the loop would spin.
                    uint64_t count = 0;
                    [[maybe_unused]] ssize_t r = ::read(wake_.get(), &count, sizeof count);
                    continue;
                }
                OnEvent(clients_[events[i].data.u32], events[i].events);
            }
            // The queue is swapped out under the lock and run after it is released, so Post never
            // waits for a running task. Tasks run in the order they were posted.
            std::vector<std::function<void(Worker&)>> tasks;
            {
                std::lock_guard lock(tasks_mutex_);
                tasks.swap(tasks_);
            }
            for (auto& task : tasks) task(*this);
        }
    }

    void OpenMore() {
        // The clients ascend by number, so the first one at or above the limit ends the loop. A
        // full window ends it too, and the next welcome calls this again.
        while (open_ < clients_.size() && clients_[open_].number < limit_ && pending_ < window_)
            Open(clients_[open_++]);
    }

    void Open(Client& c) {
        // The slot is given back when the welcome arrives, not when the connection is made, so the
        // window also limits clients whose registration is still being handled.
        ++pending_;
        c.opened = true;
        const auto& address = shared_.address;
        c.fd.Reset(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (c.fd.get() < 0) {
            shared_.Fail(std::string("socket: ") + std::strerror(errno));
            return;
        }
        // Without TCP_NODELAY the kernel could hold back a short line until earlier data is
        // acknowledged, and that delay would show in the measured latencies.
        const int on = 1;
        ::setsockopt(c.fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const int r =
            ::connect(c.fd.get(), reinterpret_cast<const sockaddr*>(&address), shared_.address_len);
        // A connect on a non-blocking socket normally reports EINPROGRESS; the outcome then
        // arrives as an EPOLLOUT event and is read in OnEvent.
        if (r != 0 && errno != EINPROGRESS) {
            shared_.Fail(c.nick + ": connect: " + std::strerror(errno));
            return;
        }
        c.connected = r == 0;
        // Queued at once and sent when the connection stands. NICK has to come first, because
        // FloorServer::AcceptAll reads the client's number from the first line.
        c.out = "NICK " + c.nick + "\r\nUSER " + c.nick + " 0 * :fanout client\r\n";
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (c.connected ? 0u : EPOLLOUT);
        // The index into clients_ is stored, not the client's number: with 4 threads, client 9 is
        // entry 2 of worker 1.
        ev.data.u32 = static_cast<uint32_t>(&c - clients_.data());
        c.want_write = !c.connected;
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c.fd.get(), &ev);
        if (c.connected) Flush(c);
    }

    void Send(Client& c, std::string_view text) {
        // Text for a closed client is dropped. For one still connecting it is only queued, and the
        // flush follows once the connection stands.
        if (c.fd.get() < 0) return;
        c.out += text;
        if (c.connected) Flush(c);
    }

    void Flush(Client& c) {
        // What the socket did not take stays in c.out, and WantWrite below asks for an event to
        // send the rest.
        if (const int error = SendQueued(c.fd.get(), c.out); error != 0) {
            if (!shared_.stopping.load())
                shared_.Fail(c.nick + ": send: " + std::strerror(error) + LastError(c));
            // The queue is dropped after an error, so the same bytes are not tried again.
            c.out.clear();
            return;
        }
        WantWrite(c, !c.out.empty());
    }

    void WantWrite(Client& c, bool want) {
        // A socket with free buffer space is writable nearly all the time, so EPOLLOUT is asked
        // for only while text is queued; otherwise epoll_wait would return without pause.
        if (c.want_write == want) return;
        c.want_write = want;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (want ? EPOLLOUT : 0u);
        ev.data.u32 = static_cast<uint32_t>(&c - clients_.data());
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
    }

    void OnEvent(Client& c, uint32_t events) {
        if (c.fd.get() < 0) return;
        // The first EPOLLOUT of a socket tells that the connect has ended, well or badly. SO_ERROR
        // holds the result, with 0 for success.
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
        // Hang-ups and errors go to Read as well, since the read call then returns the end of the
        // stream or the error, and remaining data is still handled first.
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) Read(c);
        // Read may have closed the descriptor, so it is checked again. For a client that has just
        // connected, this flush sends NICK and USER and then switches EPOLLOUT off.
        if (c.fd.get() >= 0 && (events & EPOLLOUT)) Flush(c);
    }

    // Reads what the socket holds and handles every complete line in place; only an unfinished
    // last line is copied, to be put in front of the next read.
    void Read(Client& c) {
        // All clients of the worker share one buffer, which works because one client is read at a
        // time. The views given to HandleLine point into it and must not be kept after the call.
        char* buffer = read_buffer_.data();
        for (;;) {
            const size_t carried = c.partial.size();
            std::memcpy(buffer, c.partial.data(), carried);
            c.partial.clear();
            const ssize_t n = ::read(c.fd.get(), buffer + carried, read_buffer_.size() - carried);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // No new bytes came, so the carried start of a line goes back to wait for the next
                // event.
                c.partial.assign(buffer, carried);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                if (!shared_.stopping.load()) {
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
            // One time serves every line of this read, so time spent on the earlier lines does not
            // count as latency of the later ones.
            const int64_t now = NowNs();
            while (const char* nl =
                       static_cast<const char*>(std::memchr(start, '\n', end - start))) {
                // A line may end in "\r\n" or in "\n" alone. The test nl > start keeps an empty
                // line from looking at the byte before it.
                const char* line_end = nl > start && nl[-1] == '\r' ? nl - 1 : nl;
                HandleLine(c, std::string_view(start, line_end - start), now);
                start = nl + 1;
            }
            c.partial.assign(start, end - start);
            // Bounds the carried text, so the buffer always has room for more and a peer that
            // sends no line end cannot stop the reading.
            if (c.partial.size() > kMaxLine) {
                shared_.Fail(c.nick + ": a line of more than " + std::to_string(kMaxLine) +
                             " bytes arrived");
                c.fd.Reset();
                break;
            }
            // A read that did not fill the buffer has most likely emptied the socket, so the extra
            // call that would end in EAGAIN is saved. Anything arriving later brings a new event,
            // as epoll is level-triggered here.
            if (static_cast<size_t>(n) < read_buffer_.size() - carried) break;
        }
    }

    void HandleLine(Client& c, std::string_view line, int64_t now) {
        // The two frequent commands are dealt with first and leave last_line alone, which keeps
        // the hot path short and the line shown in error reports useful. Among the numerics 422,
        // which only says that there is no message of the day, is not taken for a refusal.
        const auto [command, params] = CommandOf(line);

        if (command == "PRIVMSG") {
            OnMessage(c, params, now);
            return;
        }
        if (command == "JOIN") {
            // Relaxed order is enough, as the main thread uses this only as a total and derives no
            // other data from it.
            shared_.join_lines.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        c.last_line = line;
        if (command == "PING") {
            // The server's token is sent back as it came, including a leading colon if there is
            // one.
            Send(c, "PONG " + std::string(params) + "\r\n");
        } else if (command == "001") {
            // Counting a second welcome would make registered too high and lower pending_ twice
            // for one client, which at zero would wrap around and stop all further opening.
            if (c.registered) return;
            c.registered = true;
            shared_.registered.fetch_add(1);
            AtomicMax(shared_.last_welcome_ns, now);
            --pending_;
            OpenMore();
        } else if (command == "366") {
            // Numeric 366 ends the list of names that follows a JOIN, so it marks that join as
            // finished. A client in both channels gets two.
            ++c.names_ends;
            shared_.names_ends.fetch_add(1);
            AtomicMax(shared_.last_names_end_ns, now);
        } else if (command.size() == 3 && (command[0] == '4' || command[0] == '5') &&
                   command != "422") {
            // Every refusal means a broken run: a missing welcome, join or message.
            shared_.Fail(c.nick + " got: " + std::string(line));
        }
    }

    // "<tag> <sender> <seq> <padding>": each member must get each sender's messages of a burst
    // once, in the order sent.
    void OnMessage(Client& c, std::string_view params, int64_t now) {
        const size_t colon = params.find(" :");
        if (colon == std::string_view::npos) return;
        // For "#bench :B2 7 41 the quick ..." the tag is "B2", the sender 7 and the sequence
        // number 41; the padding is not looked at.
        const auto [tag, after_tag] = CutWord(params.substr(colon + 2));
        const auto [sender_text, after_sender] = CutWord(after_tag);
        const std::string_view seq_text = CutWord(after_sender).first;
        uint32_t round = 0, sender = 0, seq = 0;
        if (tag.size() < 2 || !ParseNumber(tag.substr(1), round) ||
            !ParseNumber(sender_text, sender) || !ParseNumber(seq_text, seq)) {
            shared_.Fail(c.nick + " got an unexpected message: " + std::string(params));
            return;
        }
        if (tag[0] == 'S' && round < shared_.single_count.size()) {
            // The time goes in before the count, because Run::Singles reads the time as soon as
            // the count is full.
            AtomicMax(*shared_.single_last_ns[round], now);
            auto& count = *shared_.single_count[round];
            count.fetch_add(1);
            // Wakes the main thread, which sleeps on this counter in Run::Singles.
            count.notify_all();
            return;
        }
        if (tag[0] != 'B' || round >= shared_.complete.size()) {
            shared_.Fail(c.nick + " got an unexpected message: " + std::string(params));
            return;
        }
        // The first message of another burst starts the counts afresh. This relies on the main
        // thread waiting for every member before it starts the next burst, so two rounds never mix
        // at one client.
        if (c.round != round) {
            c.round = round;
            c.received = 0;
            std::fill(c.next_seq.begin(), c.next_seq.end(), 0);
        }
        // The number must be exactly the next one from this sender, so a lost, repeated or swapped
        // message is noticed at once: after 0 and 1, both 3 and 1 fail. The order between
        // different senders is left open.
        if (sender >= c.next_seq.size() || seq != c.next_seq[sender]) {
            shared_.Fail(c.nick + " got a message out of order: " + std::string(params));
            return;
        }
        ++c.next_seq[sender];
        ++c.received;
        shared_.deliveries[round]->fetch_add(1, std::memory_order_relaxed);
        // A sender does not get its own messages back. With 10 senders of 100 messages a listener
        // expects 1000 and a sender 900.
        const uint32_t expected =
            options().messages *
            (options().senders - (IsSender(options(), c.number, round) ? 1 : 0));
        if (c.received == expected) {
            shared_.complete[round]->fetch_add(1);
            AtomicMax(*shared_.last_delivery_ns[round], now);
        } else if (c.received > expected) {
            shared_.Fail(c.nick + " got more messages than were sent");
        }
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
    // Guards tasks_ alone.
    std::mutex tasks_mutex_;
    std::vector<std::function<void(Worker&)>> tasks_;
    std::atomic<bool> stop_{false};
    std::vector<Client> clients_;
    std::vector<char> read_buffer_;
    size_t open_ = 0;       // clients opened so far
    uint32_t limit_ = 0;    // clients numbered below it are to be opened
    uint32_t pending_ = 0;  // opened and not yet welcomed
    // Replaced by this worker's share of the connect window when its thread starts.
    uint32_t window_ = 1;
};

bool RaiseFileLimit(uint32_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // A process may raise its soft limit as far as the hard limit without privileges, so the
    // answer depends on the hard limit.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= needed;
}

// Half the kernel's cap on listen backlogs, which every server's backlog is cut to; the other
// half leaves room for the server's other clients.
uint32_t ConnectWindow() {
    // Used when the file cannot be opened or read, or holds no number.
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
    // At least one connection must be allowed at a time, or no client would ever be opened.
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
    // The first address found is used. sockaddr_storage has room for either family, so IPv4 and
    // IPv6 servers both work.
    std::memcpy(&shared.address, found->ai_addr, found->ai_addrlen);
    shared.address_len = found->ai_addrlen;
    ::freeaddrinfo(found);
    return true;
}

// Waits until done() holds; gives up when progress() has not moved for the timeout.
template <typename Done, typename Progress>
bool WaitFor(Shared& shared, uint32_t timeout_s, Done done, Progress progress) {
    // The timeout runs from the last change of progress, not from the start, so a long phase may
    // take its time as long as something moves.
    uint64_t last = progress();
    auto last_change = Clock::now();
    // done() is tested before the error flag, so a phase that is already complete passes without a
    // look at the flag.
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

// A bare server: accepts the clients, welcomes them, and sends them the lines a server relays.
class FloorServer {
  public:
    bool Listen(Shared& shared) {
        // No port is set, so the kernel picks a free one on the loopback address, and getsockname
        // reads it back. The address goes into shared for the workers, which is why Go calls this
        // before any client connects.
        listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof address;
        if (listener_.get() < 0 ||
            ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), SOMAXCONN) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &len) != 0) {
            return false;
        }
        std::memcpy(&shared.address, &address, sizeof address);
        shared.address_len = sizeof address;
        return true;
    }

    // Takes `count` connections, each known by the number in its NICK line.
    bool AcceptAll(uint32_t count, uint32_t timeout_s) {
        // Connections arrive in any order, but each is stored under its client's number. Burst and
        // Single can then take a member by number, and the first ones stand for #small.
        members_.resize(count);
        for (uint32_t taken = 0; taken < count; ++taken) {
            pollfd p{listener_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout_s * 1000)) != 1) return false;
            Fd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (fd.get() < 0) return false;
            const int on = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::string got;
            char buffer[512];
            // The first line may arrive in parts, or together with the USER line. Whatever follows
            // the first line is not used.
            while (got.find("\r\n") == std::string::npos) {
                pollfd r{fd.get(), POLLIN, 0};
                if (::poll(&r, 1, static_cast<int>(timeout_s * 1000)) != 1) return false;
                const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
                if (n <= 0) return false;
                got.append(buffer, static_cast<size_t>(n));
            }
            uint32_t number = 0;
            const std::string_view first(got.data(), got.find("\r\n"));
            // "NICK bn" is seven characters long, and the number follows it. A number out of range
            // or already taken is refused, so after count connections every place is filled
            // exactly once.
            if (first.rfind("NICK bn", 0) != 0 || !ParseNumber(first.substr(7), number) ||
                number >= count || members_[number].get() >= 0) {
                return false;
            }
            // The welcome is what frees a slot in the worker's connect window, so it has to be
            // sent before the next connection is awaited; otherwise the clients still unopened
            // would never come.
            const std::string welcome = ":floor 001 bn" + std::to_string(number) + " :Welcome\r\n";
            if (!SendAll(fd.get(), welcome)) return false;
            members_[number] = std::move(fd);
        }
        return true;
    }

    // One sendmsg per member of every other sender's lines; returns the CPU time it took.
    double Burst(const Options& o, uint32_t round) {
        std::vector<std::string> blocks(o.senders);
        for (uint32_t k = 0; k < o.senders; ++k) {
            // The reverse of SenderNumber: with spacing 190, sender 1 of round 2 is client 192.
            const std::string prefix = Prefix(k * Spacing(o) + round, kBig);
            for (uint32_t seq = 0; seq < o.messages; ++seq) {
                blocks[k] += prefix;
                AppendMessageText(blocks[k], 'B', round, k, seq);
                blocks[k] += "\r\n";
            }
        }
        // The texts are built before the clock starts, so the figure covers the gathering of the
        // pieces and the sends alone.
        const double start = ThreadCpu();
        std::vector<iovec> pieces;
        for (uint32_t m = 0; m < o.clients; ++m) {
            // The list is built anew for each member, because SendAll changes the entries as it
            // goes. The entries point into blocks, so no message text is copied per member.
            pieces.clear();
            for (uint32_t k = 0; k < o.senders; ++k) {
                if (IsSender(o, m, round) && SenderNumber(o, m, round) == k) continue;
                pieces.push_back({blocks[k].data(), blocks[k].size()});
            }
            SendAll(members_[m].get(), pieces);
        }
        return ThreadCpu() - start;
    }

    // One send per member but the sender; returns the CPU time it took.
    double Single(uint32_t index, uint32_t sender, uint32_t members, std::string_view channel,
                  std::atomic<int64_t>& sent_ns) {
        std::string line = Prefix(sender, channel);
        AppendMessageText(line, 'S', index, sender, index);
        line += "\r\n";
        // As in Burst, building the line is not counted. The send time is taken once, before the
        // first member, so the latency covers the whole round of sends.
        const double start = ThreadCpu();
        sent_ns.store(NowNs());
        for (uint32_t m = 0; m < members; ++m)
            if (m != sender) ::send(members_[m].get(), line.data(), line.size(), MSG_NOSIGNAL);
        return ThreadCpu() - start;
    }

  private:
    static std::string Prefix(uint32_t number, std::string_view channel) {
        const std::string nick = "bn" + std::to_string(number);
        return ":" + nick + "!" + nick + "@127.0.0.1 PRIVMSG " + std::string(channel) + " :";
    }

    static bool SendAll(int fd, std::string_view text) {
        // The cast drops const only to fit iovec; sendmsg does not write to the text.
        std::vector<iovec> one{{const_cast<char*>(text.data()), text.size()}};
        return SendAll(fd, one);
    }

    // Blocking sends until every piece is out.
    static bool SendAll(int fd, std::vector<iovec>& pieces) {
        size_t first = 0;
        while (first < pieces.size()) {
            msghdr message{};
            message.msg_iov = pieces.data() + first;
            // The kernel refuses more than IOV_MAX pieces in one call, so a longer list is sent in
            // several.
            message.msg_iovlen = std::min<size_t>(pieces.size() - first, IOV_MAX);
            ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            // A send may stop anywhere in the list. With pieces of 100 and 50 bytes and 120 sent,
            // the first piece is passed over, leaving n at 20, and the second is moved on by 20
            // bytes with 30 left.
            while (first < pieces.size() && static_cast<size_t>(n) >= pieces[first].iov_len) {
                n -= static_cast<ssize_t>(pieces[first].iov_len);
                ++first;
            }
            if (first < pieces.size()) {
                pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + n;
                pieces[first].iov_len -= static_cast<size_t>(n);
            }
        }
        return true;
    }

    Fd listener_;
    std::vector<Fd> members_;
};

struct Latencies {
    std::vector<int64_t> ns;

    double Percentile(double p) const {
        // Without samples the answer is 0 rather than a read from an empty vector.
        if (ns.empty()) return 0;
        std::vector<int64_t> sorted = ns;
        std::sort(sorted.begin(), sorted.end());
        // Rounds the rank up and then turns it into an index: for 300 samples, 0.5 gives rank 150
        // and index 149, and 1.0 gives the last entry, the maximum. The clamp keeps the rank
        // within 1 and the number of samples.
        size_t at = static_cast<size_t>(p * static_cast<double>(sorted.size()) + 0.999999);
        at = std::clamp<size_t>(at, 1, sorted.size()) - 1;
        // From nanoseconds to milliseconds.
        return static_cast<double>(sorted[at]) / 1e6;
    }
    size_t Over(int64_t limit) const {
        return static_cast<size_t>(
            std::count_if(ns.begin(), ns.end(), [&](int64_t v) { return v > limit; }));
    }
};

// Steps through the phases on the main thread. Each phase posts tasks to the workers, or lets the
// floor server send, and then waits for counters in Shared to reach the expected total before the
// next one starts.
class Run {
  public:
    explicit Run(Shared& shared) : shared_(shared), o_(shared.options) {
        server_.pid = o_.server_pid;
    }
    // The threads are joined while the members and the Shared object they use still exist.
    ~Run() {
        for (auto& w : workers_) w->Stop();
    }

    int Go() {
        const uint32_t rounds = o_.warm + 1;
        // Both series of single messages share one range of indexes, first those to #bench and
        // then those to #small; SingleSender splits the range in the same way.
        const uint32_t singles = o_.singles + o_.small_singles;
        Shared::Size(shared_.complete, rounds);
        Shared::Size(shared_.deliveries, rounds);
        Shared::Size(shared_.last_delivery_ns, rounds);
        Shared::Size(shared_.single_count, singles);
        Shared::Size(shared_.single_last_ns, singles);
        Shared::Size(shared_.single_sent_ns, singles);

        // Sets the address the workers connect to, so it precedes them.
        if (o_.floor && !floor_.Listen(shared_)) return Error("floor: cannot listen");
        for (uint32_t i = 0; i < o_.threads; ++i) {
            workers_.push_back(std::make_unique<Worker>(shared_, i, o_.threads));
            if (!workers_.back()->Start()) return Error("cannot start a worker thread");
        }
        std::printf(
            "fanout: %s, %u clients (%u in %s), %u senders x %u messages, %u warm "
            "bursts, %u + %u single messages, %u users at the stop, %u threads\n",
            o_.floor ? "floor" : ("port " + o_.port).c_str(), o_.clients, o_.small,
            std::string(kSmall).c_str(), o_.senders, o_.messages, o_.warm, o_.singles,
            o_.small_singles, o_.stop_users, o_.threads);
        std::fflush(stdout);

        if (!o_.floor) {
            // Taken before any client connects; per_client_b is measured against it.
            idle_rss_ = server_.Rss();
            Figure("idle_rss_kb", static_cast<double>(idle_rss_), "%.0f");
        }

        // Registration storm.
        const int64_t start = NowNs();
        const double cpu_start = Cpu();
        if (o_.floor) {
            ForEachWorker([n = o_.clients](Worker& w) { w.ConnectBelow(n); });
            // Accepting happens on the main thread while the workers connect, so it must follow
            // the posted task.
            if (!floor_.AcceptAll(o_.clients, o_.timeout_s)) return Error("floor: accept failed");
        } else {
            ForEachWorker([n = o_.clients](Worker& w) { w.ConnectBelow(n); });
        }
        if (!Wait([&] { return shared_.registered.load() == o_.clients; },
                  [&] { return shared_.registered.load(); })) {
            return Error("registration stalled: " + std::to_string(shared_.registered.load()) +
                             " of " + std::to_string(o_.clients) + " clients welcomed",
                         o_.clients, [](const Worker::Client& c) { return c.registered; });
        }
        const double register_cpu = Cpu() - cpu_start;
        if (!o_.floor) {
            Figure("register_s", Seconds(shared_.last_welcome_ns.load() - start), "%.3f");
            Figure("register_cpu_s", register_cpu, "%.3f");
            Settle();
            const int64_t rss = server_.Rss();
            Figure("clients_rss_kb", static_cast<double>(rss), "%.0f");
            // The growth since the idle sample, in bytes: 19000 kB more with 1900 clients is 10240
            // bytes each.
            Figure("per_client_b", static_cast<double>(rss - idle_rss_) * 1024.0 / o_.clients,
                   "%.0f");

            const int64_t join_start = NowNs();
            ForEachWorker([&](Worker& w) { w.Join(0, o_.clients, o_.small); });
            // Every client ends one list of names for #bench, and those in #small one more: 1900 +
            // 100 = 2000 with the defaults.
            if (!Wait([&] { return shared_.names_ends.load() == o_.clients + o_.small; },
                      [&] { return shared_.names_ends.load(); })) {
                return Error("joining stalled", o_.clients, [&](const Worker::Client& c) {
                    return c.names_ends == (c.number < o_.small ? 2u : 1u);
                });
            }
            Figure("join_s", Seconds(shared_.last_names_end_ns.load() - join_start), "%.3f");
            // The k-th member to join is announced to k members, itself included, which adds up to
            // n * (n + 1) / 2. For 1900 and 100 members that is 1805950 + 5050 = 1811000 lines.
            // The counts are 64 bits wide so the products do not overflow.
            const uint64_t n = o_.clients, s = o_.small;
            WaitJoinLines(n * (n + 1) / 2 + s * (s + 1) / 2);
        }

        // Bursts: the first, then the warm ones.
        Settle();
        const int64_t pre_burst = server_.Rss();
        if (!o_.floor) {
            Figure("pre_burst_rss_kb", static_cast<double>(pre_burst), "%.0f");
            // Starts the peak afresh, so that burst_peak_rss_kb does not include the registration
            // and the joins.
            server_.ResetPeak();
        }
        // Each message goes to every member but its sender: 10 * 100 * 1899 = 1899000 deliveries
        // with the defaults. The first factor is widened so the product is computed in 64 bits.
        const uint64_t per_burst = uint64_t{o_.senders} * o_.messages * (o_.clients - 1);
        std::vector<double> warm_rates;
        double warm_cpu = 0;
        for (uint32_t round = 0; round < rounds; ++round) {
            const double cpu_before = Cpu();
            const int64_t send_start = NowNs();
            double floor_cpu = 0;
            if (o_.floor && o_.senders == 1) shared_.complete[round]->fetch_add(1);
            if (o_.floor)
                floor_cpu = floor_.Burst(o_, round);
            else
                ForEachWorker([round](Worker& w) { w.Burst(round); });
            // Completion counts whole members and may stand still for most of a burst, so the
            // single deliveries serve as the sign of progress.
            if (!Wait([&] { return shared_.complete[round]->load() == o_.clients; },
                      [&] { return shared_.deliveries[round]->load(); })) {
                return Error("burst " + std::to_string(round) +
                                 " stalled: " + std::to_string(shared_.deliveries[round]->load()) +
                                 " of " + std::to_string(per_burst) + " arrived",
                             o_.clients, [](const Worker::Client&) { return false; });
            }
            const double rate = static_cast<double>(per_burst) /
                                Seconds(shared_.last_delivery_ns[round]->load() - send_start);
            // The floor server measures its own sending time; the difference of Cpu() would also
            // include building the lines and the polling in WaitFor.
            const double cpu = o_.floor ? floor_cpu : Cpu() - cpu_before;
            // The first burst gets figures of its own and is kept out of the warm ones. The memory
            // figures are read here, before a warm burst can change them.
            if (round == 0) {
                Figure("burst_dps", rate, "%.0f");
                Figure("burst_cpu_us", cpu * 1e6 / static_cast<double>(per_burst), "%.3f");
                if (!o_.floor) {
                    Figure("after_burst_rss_kb", static_cast<double>(server_.Rss()), "%.0f");
                    Figure("burst_peak_rss_kb",
                           static_cast<double>(server_.Status("VmHWM").value_or(-1)), "%.0f");
                }
            } else {
                warm_rates.push_back(rate);
                warm_cpu += cpu;
            }
        }
        if (!warm_rates.empty()) {
            std::sort(warm_rates.begin(), warm_rates.end());
            // The middle rate, or the upper of the two middle ones for an even number: index 1 of
            // 3, index 2 of 4. One slow or fast burst thus does not shift it much, while the CPU
            // time below is averaged over all of them.
            Figure("warm_dps", warm_rates[warm_rates.size() / 2], "%.0f");
            Figure("warm_cpu_us",
                   warm_cpu * 1e6 / static_cast<double>(per_burst * warm_rates.size()), "%.3f");
        }
        if (!o_.floor) {
            // Gives the server a second to release what the bursts left behind before its memory
            // is read. The growth is negative if it ends up below the sample taken before the
            // bursts.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const int64_t drained = server_.Rss();
            Figure("drained_rss_kb", static_cast<double>(drained), "%.0f");
            Figure("drained_growth_kb", static_cast<double>(drained - pre_burst), "%.0f");
        }

        // Single messages, one at a time, each waited for by every member.
        if (!Singles("big", 0, o_.singles, o_.clients, kBig)) return 1;
        // The first index is the number of messages already used for #bench, so no index serves
        // twice.
        if (!Singles("small", o_.singles, o_.small_singles, o_.small, kSmall)) return 1;

        if (o_.stop_users > 0 && !StopServer()) return 1;
        if (o_.stop_users == 0) {
            // Comes before the QUIT lines, so the closing of the connections is not reported as an
            // error.
            shared_.stopping.store(true);
            ForEachWorker([](Worker& w) { w.Quit(); });
            // Gives the workers time to send the QUIT lines before the destructor stops them.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Printed only when every phase went through, so a failed run leaves no RESULT line.
        std::printf("RESULT%s\n", result_.c_str());
        std::fflush(stdout);
        return 0;
    }

  private:
    // For the floor server this is the time of the main thread, for a real server that of the
    // whole process. A failed read counts as 0.
    double Cpu() const { return o_.floor ? ThreadCpu() : server_.Cpu().value_or(0); }

    // Each value is printed at once for someone watching and also kept as " name=value" for the
    // RESULT line. The format must take exactly one double.
    void Figure(const char* name, double value, const char* format) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        std::printf("  %-20s %s\n", name, text);
        std::fflush(stdout);
        result_ += " ";
        result_ += name;
        result_ += "=";
        result_ += text;
    }

    // Lets the server finish what the last phase left (queues, deferred work) before a sample.
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

    void WaitJoinLines(uint64_t expected) {
        // The JOIN lines of the last joiners may still be on their way to earlier members.
        if (!WaitFor(
                shared_, 2, [&] { return shared_.join_lines.load() >= expected; },
                [&] { return shared_.join_lines.load(); })) {
            std::printf("note: %llu of %llu JOIN lines arrived; going on\n",
                        static_cast<unsigned long long>(shared_.join_lines.load()),
                        static_cast<unsigned long long>(expected));
        }
    }

    bool Singles(const char* name, uint32_t first, uint32_t count, uint32_t members,
                 std::string_view channel) {
        if (count == 0) return true;
        // Collects one value per message, so the percentiles are over messages and not over
        // deliveries.
        Latencies latencies;
        double cpu = 0;
        for (uint32_t i = first; i < first + count; ++i) {
            const double before = Cpu();
            const uint32_t sender = SingleSender(o_, i);
            if (o_.floor) {
                cpu += floor_.Single(i, sender, members, channel, *shared_.single_sent_ns[i]);
            } else {
                // Clients are dealt round-robin over the workers.
                workers_[sender % workers_.size()]->Post(
                    [i, sender, channel](Worker& w) { w.Single(i, sender, channel); });
            }
            // Sleeping on the counter spares the main thread the polling interval of WaitFor,
            // which would stretch the gaps between these short exchanges.
            auto& got = *shared_.single_count[i];
            const auto deadline = Clock::now() + std::chrono::seconds(o_.timeout_s);
            // The sender gets no copy, so a message to 1900 members is complete at 1899 receipts.
            // The next message is not sent before that, so messages do not queue behind each
            // other.
            for (uint32_t seen = got.load(); seen < members - 1; seen = got.load()) {
                if (shared_.failed.load() || Clock::now() > deadline) {
                    Error(std::string(name) + " single message " + std::to_string(i) + " reached " +
                          std::to_string(seen) + " of " + std::to_string(members - 1) + " members");
                    return false;
                }
                got.wait(seen);
            }
            if (!o_.floor) cpu += Cpu() - before;
            // The time until the last member had the message, so one slow member sets the value
            // for the whole message.
            latencies.ns.push_back(shared_.single_last_ns[i]->load() -
                                   shared_.single_sent_ns[i]->load());
        }
        const std::string prefix = std::string(name) + "_";
        // CPU time per delivery: 100 messages to 1899 receivers are divided by 189900.
        Figure((prefix + "cpu_us").c_str(),
               cpu * 1e6 / (static_cast<double>(count) * (members - 1)), "%.3f");
        Figure((prefix + "p50_ms").c_str(), latencies.Percentile(0.5), "%.3f");
        Figure((prefix + "p99_ms").c_str(), latencies.Percentile(0.99), "%.3f");
        Figure((prefix + "max_ms").c_str(), latencies.Percentile(1.0), "%.3f");
        Figure((prefix + "over40").c_str(), static_cast<double>(latencies.Over(kSlowNs)), "%.0f");
        return true;
    }

    // Brings #bench to stop_users members, then stops the server with SIGTERM and follows its
    // peak RSS until it is gone.
    bool StopServer() {
        // ParseOptions has ruled out a value below clients, so the subtractions below cannot wrap.
        // With an equal value no one is added and the waits end at once.
        const uint32_t total = o_.stop_users;
        ForEachWorker([total](Worker& w) { w.ConnectBelow(total); });
        if (!Wait([&] { return shared_.registered.load() == total; },
                  [&] { return shared_.registered.load(); })) {
            Error("registration of the extra users stalled");
            return false;
        }
        // The counter runs on from the first joins, so the new total is measured from its value
        // now.
        const uint32_t ends = shared_.names_ends.load();
        ForEachWorker([&](Worker& w) { w.Join(o_.clients, total, 0); });
        if (!Wait([&] { return shared_.names_ends.load() == ends + (total - o_.clients); },
                  [&] { return shared_.names_ends.load(); })) {
            Error("joining of the extra users stalled");
            return false;
        }
        // The JOIN counter also runs on, so the total holds the earlier lines, one line to each of
        // the n old members for each of the e new ones, and e * (e + 1) / 2 among the new. With
        // 1900 and 100 that is 1811000 + 190000 + 5050 = 2006050.
        const uint64_t n = o_.clients, e = total - o_.clients;
        WaitJoinLines(n * (n + 1) / 2 + uint64_t{o_.small} * (o_.small + 1) / 2 + e * n +
                      e * (e + 1) / 2);
        Settle();
        const int64_t before = server_.Rss();
        Figure("stop_rss_kb", static_cast<double>(before), "%.0f");
        // From here the peak covers only the shutdown. It starts from the sample above if it
        // cannot be read.
        server_.ResetPeak();
        int64_t peak = server_.Status("VmHWM").value_or(before);
        // Must precede the signal, because the workers would otherwise report the closed
        // connections as errors.
        shared_.stopping.store(true);
        const int64_t start = NowNs();
        ::kill(server_.pid, SIGTERM);
        while (!server_.Gone()) {
            // The value disappears with the process, so it is read about every millisecond and the
            // highest reading is kept.
            if (auto hwm = server_.Status("VmHWM")) peak = std::max(peak, *hwm);
            if (NowNs() - start > int64_t{o_.timeout_s} * 1'000'000'000) {
                Error("the server did not stop");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Figure("stop_s", Seconds(NowNs() - start), "%.3f");
        Figure("stop_growth_kb", static_cast<double>(peak - before), "%.0f");
        return true;
    }

    template <typename Done, typename Progress>
    bool Wait(Done done, Progress progress) {
        return WaitFor(shared_, o_.timeout_s, done, progress);
    }

    // Queues a copy of the task with each worker and returns without waiting. The caller learns
    // that the work is done from the counters in Shared.
    void ForEachWorker(const std::function<void(Worker&)>& task) {
        for (auto& w : workers_) w->Post(task);
    }

    // Reports a failed run, with a few of the clients that did not get through the phase.
    int Error(const std::string& text, uint32_t limit = 0,
              std::function<bool(const Worker::Client&)> done = nullptr) {
        // Joining the threads first makes it possible to read their clients without a lock.
        for (auto& w : workers_) w->Stop();
        std::string unfinished;
        if (done) {
            // At most one client is named per worker, which keeps the report short when thousands
            // are stuck.
            for (auto& w : workers_) unfinished += w->Unfinished(limit, 1, done);
        }
        // Holds the lock while reading the text that Fail may have written, and joins it to the
        // phase's own message. The value returned is the exit status.
        std::lock_guard lock(shared_.error_mutex);
        std::fprintf(stderr, "fanout: %s%s%s\n%s", text.c_str(),
                     !text.empty() && !shared_.error.empty() ? ": " : "", shared_.error.c_str(),
                     unfinished.c_str());
        return 1;
    }

    Shared& shared_;
    // Refers to the options inside shared_, so those must be final before a Run is built.
    const Options& o_;
    ServerProcess server_;
    FloorServer floor_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::string result_;
    int64_t idle_rss_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Shared shared;
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        Usage();
        return 2;
    }
    // Comes before the Run object, whose constructor reads the server's pid from here.
    shared.options = *options;
    shared.connect_window = ConnectWindow();

    // One descriptor per client, or two in a floor run, where this process holds both ends. A
    // default floor run needs 3800.
    const uint32_t needed =
        std::max(options->clients, options->stop_users) * (options->floor ? 2 : 1);
    // The extra 64 are for the standard streams, the listener, two descriptors per worker and the
    // files opened under /proc.
    if (!RaiseFileLimit(needed + 64)) {
        std::fprintf(stderr, "fanout: the open-file limit is below %u\n", needed + 64);
        return 1;
    }
    // A floor run gets its address from FloorServer::Listen instead.
    if (!options->floor && !Resolve(shared)) {
        std::fprintf(stderr, "fanout: cannot resolve %s\n", options->host.c_str());
        return 1;
    }
    Run run(shared);
    return run.Go();
}
