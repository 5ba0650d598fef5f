#include <algorithm>
#include <thread>

#include "proc.h"
#include "report.h"
#include "scenarios.h"

namespace sendq {
namespace {

// Each draws a reply of many lines; this many pass a send queue's limit many times over.
constexpr uint32_t kLicenses = 400;

}  // namespace

void Dropped(const Options& o, Keeper& keeper) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> c = ConnectRegistered(o.port, "dropped", 4096, deadline);
    if (!c || !Oper(*c, deadline)) {
        Result("dropped").Add("oper", 0).Print();
        return;
    }
    for (uint32_t i = 0; i < kLicenses; ++i) c->out += "LICENSE\r\n";
    // A few thousand bytes always fit the socket's buffer.
    Flush(*c);
    // Its end shows in the quit notice or in the server's socket leaving ESTABLISHED, whichever
    // comes first.
    const auto established = [&] {
        const std::vector<TcpEntry> sockets = ServerSide(ReadTcp(), o.port, c->port);
        return std::ranges::any_of(sockets,
                                   [](const TcpEntry& e) { return e.state == kEstablished; });
    };
    const auto until = Clock::now() + o.Timeout();
    bool ended = false;
    while (!ended && Clock::now() < until) {
        ended = keeper.QuitReason(c->nick, Clock::now()).has_value() || !established();
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
        Result("dropped").Add("ended", 0).Print();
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
        .Print();
}

}  // namespace sendq
