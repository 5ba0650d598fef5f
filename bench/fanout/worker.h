// The clients of the fanout: each worker thread owns a share of the connections and its own epoll
// set, registers and joins its clients, sends their messages and checks every line that they
// receive, and reports its progress in Shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../load_common.h"
#include "shared.h"

namespace fanout {

class Worker {
  public:
    Worker(Shared& shared, uint32_t id, uint32_t count) : shared_(shared), id_(id), count_(count) {}

    bool Start();

    // Runs the task on the worker's thread.
    void Post(std::function<void(Worker&)> task);

    void Stop();

    // Opens the clients numbered below `limit`, a window at a time.
    void ConnectBelow(uint32_t limit);

    // Joins clients numbered from `from` below `to` to #bench, and those below `small` to #small.
    void Join(uint32_t from, uint32_t to, uint32_t small);

    void Burst(uint32_t round);

    // The client numbered `number` sends single message `index` to the channel.
    void Single(uint32_t index, uint32_t number, std::string_view channel);

    void Quit();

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

    struct Client {
        bench::Fd fd;
        uint32_t number = 0;  // over all threads
        std::string nick;
        bool opened = false;
        bool connected = false;
        bool registered = false;
        uint32_t names_ends = 0;
        bool want_write = false;
        int64_t round = -1;  // the burst being received
        uint32_t received = 0;
        std::vector<uint32_t> next_seq;  // per sender, in the current burst
        std::string partial;             // an unfinished line from the last read
        std::string out;
        std::string last_line;  // the last line that was neither PRIVMSG nor JOIN, for reports
    };

  private:
    static constexpr uint64_t kWakeTag = UINT64_MAX;

    const Options& options() const { return shared_.options; }

    void Run();
    void OpenMore();
    void Open(Client& c);
    void Send(Client& c, std::string_view text);
    void Flush(Client& c);
    void WantWrite(Client& c, bool want);
    void OnEvent(Client& c, uint32_t events);
    // Reads what the socket holds and handles every complete line in place; only an unfinished
    // last line is copied, to be put in front of the next read.
    void Read(Client& c);
    void HandleLine(Client& c, std::string_view line, int64_t now);
    // "<tag> <sender> <seq> <padding>": each member must get each sender's messages of a burst
    // once, in the order sent.
    void OnMessage(Client& c, std::string_view params, int64_t now);

    static std::string LastError(const Client& c) {
        return c.last_line.empty() ? std::string() : " (last line: " + c.last_line + ")";
    }

    Shared& shared_;
    const uint32_t id_;
    const uint32_t count_;
    bench::Fd epoll_;
    bench::Fd wake_;
    std::thread thread_;
    std::mutex tasks_mutex_;
    std::vector<std::function<void(Worker&)>> tasks_;
    std::atomic<bool> stop_{false};
    std::vector<Client> clients_;
    std::vector<char> read_buffer_;
    size_t open_ = 0;       // clients opened so far
    uint32_t limit_ = 0;    // clients numbered below it are to be opened
    uint32_t pending_ = 0;  // opened and not yet welcomed
    uint32_t window_ = 1;
};

bool RaiseFileLimit(uint32_t needed);

// Half the kernel's cap on listen backlogs, which every server's backlog is cut to; the other
// half leaves room for the server's other clients.
uint32_t ConnectWindow();

bool Resolve(Shared& shared);

}  // namespace fanout
