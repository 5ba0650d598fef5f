#include "run.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace fanout {
namespace {

constexpr int64_t kSlowNs = 40'000'000;

}  // namespace

Run::Run(Shared& shared) : shared_(shared), o_(shared.options) {
    server_.pid = o_.server_pid;
}

Run::~Run() {
    for (auto& w : workers_) w->Stop();
}

int Run::Go() {
    const uint32_t rounds = o_.warm + 1;
    const uint32_t singles = o_.singles + o_.small_singles;
    Shared::Size(shared_.complete, rounds);
    Shared::Size(shared_.deliveries, rounds);
    Shared::Size(shared_.last_delivery_ns, rounds);
    Shared::Size(shared_.single_count, singles);
    Shared::Size(shared_.single_last_ns, singles);
    Shared::Size(shared_.single_sent_ns, singles);

    if (o_.floor && !floor_.Listen(shared_)) return Error("floor: cannot listen");
    for (uint32_t i = 0; i < o_.threads; ++i) {
        workers_.push_back(std::make_unique<Worker>(shared_, i, o_.threads));
        if (!workers_.back()->Start()) return Error("cannot start a worker thread");
    }
    std::printf(
        "fanout: %s, %u clients (%u in %s), %u senders x %u messages, %u warm "
        "bursts, %u + %u single messages, %u users at the stop, %u threads\n",
        o_.floor ? "floor" : ("port " + o_.port).c_str(), o_.clients, o_.small,
        std::string(kSmall).c_str(), o_.senders, o_.messages, o_.warm, o_.singles, o_.small_singles,
        o_.stop_users, o_.threads);
    std::fflush(stdout);

    if (!o_.floor) {
        idle_rss_ = server_.Rss();
        Figure("idle_rss_kb", static_cast<double>(idle_rss_), "%.0f");
    }
    if (!Registration()) return 1;
    if (!o_.floor && !Joins()) return 1;
    if (!Bursts(rounds)) return 1;
    if (!Singles("big", 0, o_.singles, o_.clients, kBig)) return 1;
    if (!Singles("small", o_.singles, o_.small_singles, o_.small, kSmall)) return 1;
    if (o_.stop_users > 0 && !StopServer()) return 1;
    if (o_.stop_users == 0) {
        shared_.stopping.store(true);
        ForEachWorker([](Worker& w) { w.Quit(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    report_.PrintResult();
    return 0;
}

bool Run::Registration() {
    const int64_t start = NowNs();
    const double cpu_start = Cpu();
    ForEachWorker([n = o_.clients](Worker& w) { w.ConnectBelow(n); });
    if (o_.floor && !floor_.AcceptAll(o_.clients, o_.timeout_s)) {
        Error("floor: accept failed");
        return false;
    }
    if (!Wait([&] { return shared_.registered.load() == o_.clients; },
              [&] { return shared_.registered.load(); })) {
        Error("registration stalled: " + std::to_string(shared_.registered.load()) + " of " +
                  std::to_string(o_.clients) + " clients welcomed",
              o_.clients, [](const Worker::Client& c) { return c.registered; });
        return false;
    }
    const double register_cpu = Cpu() - cpu_start;
    if (o_.floor) return true;
    Figure("register_s", Seconds(shared_.last_welcome_ns.load() - start), "%.3f");
    Figure("register_cpu_s", register_cpu, "%.3f");
    Settle();
    const int64_t rss = server_.Rss();
    Figure("clients_rss_kb", static_cast<double>(rss), "%.0f");
    Figure("per_client_b", static_cast<double>(rss - idle_rss_) * 1024.0 / o_.clients, "%.0f");
    return true;
}

bool Run::Joins() {
    const int64_t join_start = NowNs();
    ForEachWorker([&](Worker& w) { w.Join(0, o_.clients, o_.small); });
    if (!Wait([&] { return shared_.names_ends.load() == o_.clients + o_.small; },
              [&] { return shared_.names_ends.load(); })) {
        Error("joining stalled", o_.clients, [&](const Worker::Client& c) {
            return c.names_ends == (c.number < o_.small ? 2u : 1u);
        });
        return false;
    }
    Figure("join_s", Seconds(shared_.last_names_end_ns.load() - join_start), "%.3f");
    const uint64_t n = o_.clients, s = o_.small;
    WaitJoinLines(n * (n + 1) / 2 + s * (s + 1) / 2);
    return true;
}

bool Run::Bursts(uint32_t rounds) {
    Settle();
    const int64_t pre_burst = server_.Rss();
    if (!o_.floor) {
        Figure("pre_burst_rss_kb", static_cast<double>(pre_burst), "%.0f");
        server_.ResetPeak();
    }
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
        if (!Wait([&] { return shared_.complete[round]->load() == o_.clients; },
                  [&] { return shared_.deliveries[round]->load(); })) {
            Error("burst " + std::to_string(round) +
                      " stalled: " + std::to_string(shared_.deliveries[round]->load()) + " of " +
                      std::to_string(per_burst) + " arrived",
                  o_.clients, [](const Worker::Client&) { return false; });
            return false;
        }
        const double rate = static_cast<double>(per_burst) /
                            Seconds(shared_.last_delivery_ns[round]->load() - send_start);
        const double cpu = o_.floor ? floor_cpu : Cpu() - cpu_before;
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
        Figure("warm_dps", warm_rates[warm_rates.size() / 2], "%.0f");
        Figure("warm_cpu_us", warm_cpu * 1e6 / static_cast<double>(per_burst * warm_rates.size()),
               "%.3f");
    }
    if (!o_.floor) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int64_t drained = server_.Rss();
        Figure("drained_rss_kb", static_cast<double>(drained), "%.0f");
        Figure("drained_growth_kb", static_cast<double>(drained - pre_burst), "%.0f");
    }
    return true;
}

bool Run::Singles(const char* name, uint32_t first, uint32_t count, uint32_t members,
                  std::string_view channel) {
    if (count == 0) return true;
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
        auto& got = *shared_.single_count[i];
        const auto deadline = Clock::now() + std::chrono::seconds(o_.timeout_s);
        for (uint32_t seen = got.load(); seen < members - 1; seen = got.load()) {
            if (shared_.failed.load() || Clock::now() > deadline) {
                Error(std::string(name) + " single message " + std::to_string(i) + " reached " +
                      std::to_string(seen) + " of " + std::to_string(members - 1) + " members");
                return false;
            }
            got.wait(seen);
        }
        if (!o_.floor) cpu += Cpu() - before;
        latencies.ns.push_back(shared_.single_last_ns[i]->load() -
                               shared_.single_sent_ns[i]->load());
    }
    const std::string prefix = std::string(name) + "_";
    Figure((prefix + "cpu_us").c_str(), cpu * 1e6 / (static_cast<double>(count) * (members - 1)),
           "%.3f");
    Figure((prefix + "p50_ms").c_str(), latencies.Percentile(0.5), "%.3f");
    Figure((prefix + "p99_ms").c_str(), latencies.Percentile(0.99), "%.3f");
    Figure((prefix + "max_ms").c_str(), latencies.Percentile(1.0), "%.3f");
    Figure((prefix + "over40").c_str(), static_cast<double>(latencies.Over(kSlowNs)), "%.0f");
    return true;
}

bool Run::StopServer() {
    const uint32_t total = o_.stop_users;
    ForEachWorker([total](Worker& w) { w.ConnectBelow(total); });
    if (!Wait([&] { return shared_.registered.load() == total; },
              [&] { return shared_.registered.load(); })) {
        Error("registration of the extra users stalled");
        return false;
    }
    const uint32_t ends = shared_.names_ends.load();
    ForEachWorker([&](Worker& w) { w.Join(o_.clients, total, 0); });
    if (!Wait([&] { return shared_.names_ends.load() == ends + (total - o_.clients); },
              [&] { return shared_.names_ends.load(); })) {
        Error("joining of the extra users stalled");
        return false;
    }
    const uint64_t n = o_.clients, e = total - o_.clients;
    WaitJoinLines(n * (n + 1) / 2 + uint64_t{o_.small} * (o_.small + 1) / 2 + e * n +
                  e * (e + 1) / 2);
    Settle();
    const int64_t before = server_.Rss();
    Figure("stop_rss_kb", static_cast<double>(before), "%.0f");
    server_.ResetPeak();
    int64_t peak = server_.Status("VmHWM").value_or(before);
    shared_.stopping.store(true);
    const int64_t start = NowNs();
    ::kill(server_.pid, SIGTERM);
    while (!server_.Gone()) {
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

void Run::Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void Run::WaitJoinLines(uint64_t expected) {
    // The JOIN lines of the last joiners may still be on their way to earlier members.
    if (!WaitFor(
            shared_, 2, [&] { return shared_.join_lines.load() >= expected; },
            [&] { return shared_.join_lines.load(); })) {
        std::printf("note: %llu of %llu JOIN lines arrived; going on\n",
                    static_cast<unsigned long long>(shared_.join_lines.load()),
                    static_cast<unsigned long long>(expected));
    }
}

void Run::ForEachWorker(const std::function<void(Worker&)>& task) {
    for (auto& w : workers_) w->Post(task);
}

int Run::Error(const std::string& text, uint32_t limit,
               std::function<bool(const Worker::Client&)> done) {
    for (auto& w : workers_) w->Stop();
    std::string unfinished;
    if (done) {
        for (auto& w : workers_) unfinished += w->Unfinished(limit, 1, done);
    }
    std::lock_guard lock(shared_.error_mutex);
    std::fprintf(stderr, "fanout: %s%s%s\n%s", text.c_str(),
                 !text.empty() && !shared_.error.empty() ? ": " : "", shared_.error.c_str(),
                 unfinished.c_str());
    return 1;
}

}  // namespace fanout
