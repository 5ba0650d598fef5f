// The phases of a run, stepped by the main thread: the registration storm, the joins, the
// bursts, the single messages and the stop. Each waits for the workers' progress and takes its
// figures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "floor.h"
#include "report.h"
#include "server_process.h"
#include "shared.h"
#include "worker.h"

namespace fanout {

class Run {
  public:
    explicit Run(Shared& shared);
    ~Run();

    // 0 when every phase went through; 1 after a failure, which it reports on standard error.
    int Go();

  private:
    // N clients connect at once, a window at a time, and register.
    bool Registration();
    // Every client joins the big channel, the first few the small one too.
    bool Joins();
    // The first burst, then the warm ones.
    bool Bursts(uint32_t rounds);
    // Single messages, one at a time, each waited for by every member.
    bool Singles(const char* name, uint32_t first, uint32_t count, uint32_t members,
                 std::string_view channel);
    // Brings #bench to stop_users members, then stops the server with SIGTERM and follows its
    // peak RSS until it is gone.
    bool StopServer();

    double Cpu() const { return o_.floor ? ThreadCpu() : server_.Cpu().value_or(0); }
    void Figure(const char* name, double value, const char* format) {
        report_.Figure(name, value, format);
    }
    // Lets the server finish what the last phase left (queues, deferred work) before a sample.
    void Settle();
    void WaitJoinLines(uint64_t expected);

    template <typename Done, typename Progress>
    bool Wait(Done done, Progress progress) {
        return WaitFor(shared_, o_.timeout_s, done, progress);
    }

    void ForEachWorker(const std::function<void(Worker&)>& task);

    // Reports a failed run, with a few of the clients that did not get through the phase.
    int Error(const std::string& text, uint32_t limit = 0,
              std::function<bool(const Worker::Client&)> done = nullptr);

    Shared& shared_;
    const Options& o_;
    ServerProcess server_;
    FloorServer floor_;
    std::vector<std::unique_ptr<Worker>> workers_;
    Report report_;
    int64_t idle_rss_ = 0;
};

}  // namespace fanout
