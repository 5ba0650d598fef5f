// The clients that stay for the whole run: the channels' creators, who must stay for the
// channels to stay, and an operator who watches the quits, so that a connection the server ends
// can be told apart from one it drops, and by what reason.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client.h"
#include "options.h"

namespace sendq {

// An operator who receives the server's notices of clients that quit.
std::optional<Conn> Watcher(const Options& o);

// Serves the watcher and the creators handed to it on a thread of its own: answers the server's
// PINGs, drops what else it sends them and keeps the reasons of the watcher's quit notices.
class Keeper {
  public:
    explicit Keeper(std::optional<Conn> watcher);

    // From now on the keeper serves these too.
    void Keep(std::vector<Conn> users);

    bool Watching() const { return watching_; }
    // The creators handed over that have been disconnected since.
    int Lost() const { return lost_.load(); }

    // The reason of nick's quit, once the watcher's notice of it has come.
    std::optional<std::string> QuitReason(const std::string& nick, Clock::time_point deadline);

  private:
    void Run(const std::stop_token& stop);
    // From "*** NOTICE -- nick (ident@host) has Quit IRC [reason]".
    void KeepReason(std::string_view rest);

    std::optional<Conn> watcher_;
    const bool watching_;
    std::vector<Conn> users_;  // the thread's own
    std::atomic<int> lost_{0};
    std::mutex mutex_;
    std::vector<Conn> handed_;                    // under mutex_, until the thread takes them
    std::map<std::string, std::string> reasons_;  // under mutex_
    std::jthread thread_;
};

// How the server ended c, for a note: ": " and its ERROR line when it sent one, then the reason
// of its quit notice in brackets when the watcher got one.
std::string HowEnded(Keeper& keeper, const Conn& c);

// Says how the server ended c, when it did.
void NoteEnd(Keeper& keeper, const Conn& c);

}  // namespace sendq
