#include "keeper.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "report.h"

namespace sendq {

std::optional<Conn> Watcher(const Options& o) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> c = ConnectRegistered(o.port, "watch", 0, deadline);
    if (!c) return c;
    c->out += "OPER bench benchpw\r\nMODE watch -s+c\r\n";
    bool granted = false;
    const auto until_mode = [&](std::string_view command, std::string_view rest) {
        if (command == "381") granted = true;
        return command == "464" || command == "491" ||
               (command == "MODE" && rest.find("+c") != std::string_view::npos);
    };
    if (Pump(*c, deadline, until_mode) != Outcome::kDone || !granted) c.reset();
    return c;
}

Keeper::Keeper(std::optional<Conn> watcher)
    : watcher_(std::move(watcher)),
      watching_(watcher_.has_value()),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

void Keeper::Keep(std::vector<Conn> users) {
    std::lock_guard lock(mutex_);
    for (Conn& c : users) handed_.push_back(std::move(c));
}

std::optional<std::string> Keeper::QuitReason(const std::string& nick, Clock::time_point deadline) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = reasons_.find(nick); found != reasons_.end()) return found->second;
        }
        if (!Watching() || Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

void Keeper::Run(const std::stop_token& stop) {
    const auto ignore = [](std::string_view, std::string_view) { return false; };
    const auto keep_reason = [this](std::string_view command, std::string_view rest) {
        if (command == "NOTICE") KeepReason(rest);
        return false;
    };
    while (!stop.stop_requested()) {
        {
            std::lock_guard lock(mutex_);
            for (Conn& c : handed_) users_.push_back(std::move(c));
            handed_.clear();
        }
        std::vector<Conn*> conns;
        std::vector<pollfd> fds;
        for (Conn& c : users_) conns.push_back(&c);
        if (watcher_) conns.push_back(&*watcher_);
        std::erase_if(conns, [](const Conn* c) { return c->closed; });
        for (const Conn* c : conns)
            fds.push_back(
                {c->fd.get(), static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn& c = *conns[i];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadSome(c, SIZE_MAX);
            TakeLines(c, watcher_ && &c == &*watcher_ ? LineFn(keep_reason) : LineFn(ignore));
            if (!c.closed && !Flush(c)) c.closed = true;
        }
        lost_.store(static_cast<int>(
            std::count_if(users_.begin(), users_.end(), [](const Conn& c) { return c.closed; })));
    }
}

void Keeper::KeepReason(std::string_view rest) {
    constexpr std::string_view kLead = "-- ";
    constexpr std::string_view kQuit = " has Quit IRC [";
    const size_t lead = rest.find(kLead);
    const size_t quit = rest.find(kQuit);
    if (lead == std::string_view::npos || quit == std::string_view::npos) return;
    const std::string_view who = rest.substr(lead + kLead.size());
    const std::string nick(who.substr(0, who.find(' ')));
    std::string_view reason = rest.substr(quit + kQuit.size());
    if (reason.ends_with(']')) reason.remove_suffix(1);
    std::lock_guard lock(mutex_);
    reasons_.emplace(nick, reason);
}

std::string HowEnded(Keeper& keeper, const Conn& c) {
    std::string text;
    if (!c.error.empty()) text += ": " + c.error;
    if (auto reason = keeper.QuitReason(c.nick, Clock::now() + 2s)) text += " [" + *reason + "]";
    return text;
}

void NoteEnd(Keeper& keeper, const Conn& c) {
    if (!c.closed && c.error.empty()) return;
    Note("the server ended it" + HowEnded(keeper, c));
}

}  // namespace sendq
