#include "worker.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fanout {
namespace {

using bench::CommandOf;
using bench::CutWord;
using bench::ParseNumber;
using bench::SendQueued;

constexpr size_t kReadBufferSize = 1 << 20;
constexpr size_t kMaxLine = 1 << 16;

}  // namespace

bool Worker::Start() {
    epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
    wake_.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (epoll_.get() < 0 || wake_.get() < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &ev) != 0) return false;
    // Clients are dealt round-robin so that the senders spread over the threads.
    const uint32_t total = std::max(options().clients, options().stop_users);
    for (uint32_t n = id_; n < total; n += count_) {
        Client& c = clients_.emplace_back();
        c.number = n;
        c.nick = "bn" + std::to_string(n);
        c.next_seq.assign(options().senders, 0);
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Worker::Post(std::function<void(Worker&)> task) {
    {
        std::lock_guard lock(tasks_mutex_);
        tasks_.push_back(std::move(task));
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void Worker::Stop() {
    stop_.store(true);
    Post([](Worker&) {});
    if (thread_.joinable()) thread_.join();
}

void Worker::ConnectBelow(uint32_t limit) {
    limit_ = limit;
    OpenMore();
}

void Worker::Join(uint32_t from, uint32_t to, uint32_t small) {
    for (Client& c : clients_) {
        if (c.number < from || c.number >= to) continue;
        std::string line = "JOIN " + std::string(kBig) + "\r\n";
        if (c.number < small) line += "JOIN " + std::string(kSmall) + "\r\n";
        Send(c, line);
    }
}

void Worker::Burst(uint32_t round) {
    const Options& o = options();
    for (Client& c : clients_) {
        if (!IsSender(o, c.number, round)) continue;
        // The only sender of a burst expects nothing.
        if (o.senders == 1) shared_.complete[round]->fetch_add(1);
        std::string lines;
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

void Worker::Single(uint32_t index, uint32_t number, std::string_view channel) {
    for (Client& c : clients_) {
        if (c.number != number) continue;
        std::string line = "PRIVMSG " + std::string(channel) + " :";
        AppendMessageText(line, 'S', index, number, index);
        line += "\r\n";
        shared_.single_sent_ns[index]->store(NowNs());
        Send(c, line);
    }
}

void Worker::Quit() {
    for (Client& c : clients_) Send(c, "QUIT :fanout done\r\n");
}

void Worker::Run() {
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
        std::vector<std::function<void(Worker&)>> tasks;
        {
            std::lock_guard lock(tasks_mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task(*this);
    }
}

void Worker::OpenMore() {
    while (open_ < clients_.size() && clients_[open_].number < limit_ && pending_ < window_)
        Open(clients_[open_++]);
}

void Worker::Open(Client& c) {
    ++pending_;
    c.opened = true;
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

void Worker::Send(Client& c, std::string_view text) {
    if (c.fd.get() < 0) return;
    c.out += text;
    if (c.connected) Flush(c);
}

void Worker::Flush(Client& c) {
    if (const int error = SendQueued(c.fd.get(), c.out); error != 0) {
        if (!shared_.stopping.load())
            shared_.Fail(c.nick + ": send: " + std::strerror(error) + LastError(c));
        c.out.clear();
        return;
    }
    WantWrite(c, !c.out.empty());
}

void Worker::WantWrite(Client& c, bool want) {
    if (c.want_write == want) return;
    c.want_write = want;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (want ? EPOLLOUT : 0u);
    ev.data.u32 = static_cast<uint32_t>(&c - clients_.data());
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
}

void Worker::OnEvent(Client& c, uint32_t events) {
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

void Worker::Read(Client& c) {
    char* buffer = read_buffer_.data();
    for (;;) {
        const size_t carried = c.partial.size();
        std::memcpy(buffer, c.partial.data(), carried);
        c.partial.clear();
        const ssize_t n = ::read(c.fd.get(), buffer + carried, read_buffer_.size() - carried);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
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
        const int64_t now = NowNs();
        while (const char* nl = static_cast<const char*>(std::memchr(start, '\n', end - start))) {
            const char* line_end = nl > start && nl[-1] == '\r' ? nl - 1 : nl;
            HandleLine(c, std::string_view(start, line_end - start), now);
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
}

void Worker::HandleLine(Client& c, std::string_view line, int64_t now) {
    const auto [command, params] = CommandOf(line);

    if (command == "PRIVMSG") {
        OnMessage(c, params, now);
        return;
    }
    if (command == "JOIN") {
        shared_.join_lines.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    c.last_line = line;
    if (command == "PING") {
        Send(c, "PONG " + std::string(params) + "\r\n");
    } else if (command == "001") {
        if (c.registered) return;
        c.registered = true;
        shared_.registered.fetch_add(1);
        AtomicMax(shared_.last_welcome_ns, now);
        --pending_;
        OpenMore();
    } else if (command == "366") {
        ++c.names_ends;
        shared_.names_ends.fetch_add(1);
        AtomicMax(shared_.last_names_end_ns, now);
    } else if (command.size() == 3 && (command[0] == '4' || command[0] == '5') &&
               command != "422") {
        // Every refusal means a broken run: a missing welcome, join or message.
        shared_.Fail(c.nick + " got: " + std::string(line));
    }
}

void Worker::OnMessage(Client& c, std::string_view params, int64_t now) {
    const size_t colon = params.find(" :");
    if (colon == std::string_view::npos) return;
    const auto [tag, after_tag] = CutWord(params.substr(colon + 2));
    const auto [sender_text, after_sender] = CutWord(after_tag);
    const std::string_view seq_text = CutWord(after_sender).first;
    uint32_t round = 0, sender = 0, seq = 0;
    if (tag.size() < 2 || !ParseNumber(tag.substr(1), round) || !ParseNumber(sender_text, sender) ||
        !ParseNumber(seq_text, seq)) {
        shared_.Fail(c.nick + " got an unexpected message: " + std::string(params));
        return;
    }
    if (tag[0] == 'S' && round < shared_.single_count.size()) {
        AtomicMax(*shared_.single_last_ns[round], now);
        auto& count = *shared_.single_count[round];
        count.fetch_add(1);
        count.notify_all();
        return;
    }
    if (tag[0] != 'B' || round >= shared_.complete.size()) {
        shared_.Fail(c.nick + " got an unexpected message: " + std::string(params));
        return;
    }
    if (c.round != round) {
        c.round = round;
        c.received = 0;
        std::fill(c.next_seq.begin(), c.next_seq.end(), 0);
    }
    if (sender >= c.next_seq.size() || seq != c.next_seq[sender]) {
        shared_.Fail(c.nick + " got a message out of order: " + std::string(params));
        return;
    }
    ++c.next_seq[sender];
    ++c.received;
    shared_.deliveries[round]->fetch_add(1, std::memory_order_relaxed);
    const uint32_t expected =
        options().messages * (options().senders - (IsSender(options(), c.number, round) ? 1 : 0));
    if (c.received == expected) {
        shared_.complete[round]->fetch_add(1);
        AtomicMax(*shared_.last_delivery_ns[round], now);
    } else if (c.received > expected) {
        shared_.Fail(c.nick + " got more messages than were sent");
    }
}

bool RaiseFileLimit(uint32_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= needed;
}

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

}  // namespace fanout
