#include <poll.h>

#include <algorithm>
#include <string>
#include <thread>

#include "proc.h"
#include "report.h"
#include "scenarios.h"

namespace sendq {
namespace {

// Relayed, a message runs to some 450 bytes, below the 512 of a line: a few thousand of them
// pass the 1 MiB cap and what the kernel holds.
constexpr size_t kTextBytes = 400;
// Some 27 KB, which the sender's socket takes at once, so that the drop is looked for often and
// little is sent past it.
constexpr size_t kBatchLines = 64;
// Many times the cap and the kernel's buffers: a server that has not ended the never-reader by
// then does not, and the rest of the wait costs it nothing more.
constexpr uint64_t kMostBytes = uint64_t{16} << 20;

}  // namespace

void Dropped(const Options& o, Keeper& keeper) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> c = ConnectRegistered(o.port, "dropped", 4096, deadline);
    if (!c) {
        Result("dropped").Add("registered", 0).Print();
        return;
    }
    std::optional<Conn> sender = ConnectRegistered(o.port, "dropsend", 0, deadline);
    if (!sender) {
        Result("dropped").Add("registered", 1).Print();
        return;
    }
    if (!Oper(*sender, deadline)) {
        Result("dropped").Add("oper", 0).Print();
        return;
    }
    const std::string line = "PRIVMSG " + c->nick + " :" + std::string(kTextBytes, 'x') + "\r\n";
    std::string batch;
    for (size_t i = 0; i < kBatchLines; ++i) batch += line;
    // Its end shows in the quit notice or in the server's socket leaving ESTABLISHED, whichever
    // comes first.
    const auto established = [&] {
        const std::vector<TcpEntry> sockets = ServerSide(ReadTcp(), o.port, c->port);
        return std::ranges::any_of(sockets,
                                   [](const TcpEntry& e) { return e.state == kEstablished; });
    };
    const auto ignore = [](std::string_view, std::string_view) { return false; };
    const auto start = Clock::now();
    const auto until = start + o.Timeout();
    uint64_t queued = 0;
    bool ended = false;
    while (!ended && !sender->closed && Clock::now() < until) {
        if (sender->out.empty() && queued < kMostBytes) {
            sender->out = batch;
            queued += batch.size();
        }
        if (!Flush(*sender)) sender->closed = true;
        // Answers the server's PINGs, so that the sender stays whatever the wait.
        while (!sender->closed && ReadSome(*sender, SIZE_MAX) > 0) {
        }
        TakeLines(*sender, ignore);
        ended = keeper.QuitReason(c->nick, Clock::now()).has_value() || !established();
        if (ended || (sender->out.empty() && queued < kMostBytes)) continue;
        pollfd p{sender->fd.get(), static_cast<short>(POLLIN | (sender->out.empty() ? 0 : POLLOUT)),
                 0};
        ::poll(&p, 1, 10);
    }
    const uint64_t messages = (queued - sender->out.size()) / line.size();
    const double seconds = SecondsSince(start);
    if (!ended) {
        Result("dropped").Add("ended", 0).Add("messages", static_cast<int64_t>(messages)).Print();
        if (sender->closed)
            Note("the sender was disconnected" + HowEnded(keeper, *sender));
        else
            Note("the server did not end it within --timeout");
        return;
    }
    std::this_thread::sleep_for(1s);
    const std::vector<TcpEntry> left = ServerSide(ReadTcp(), o.port, c->port);
    uint64_t kernel_bytes = 0;
    for (const TcpEntry& e : left) kernel_bytes = std::max(kernel_bytes, e.tx_queue);
    const auto reason = keeper.QuitReason(c->nick, Clock::now() + 2s);
    Result("dropped")
        .Add("kernel_bytes", static_cast<int64_t>(kernel_bytes))
        .Add("sockets_left", static_cast<int64_t>(left.size()))
        .AddText("quit_reason", reason.value_or("no quit notice"))
        .Add("messages", static_cast<int64_t>(messages))
        .AddSeconds("seconds", seconds)
        .Print();
}

}  // namespace sendq
