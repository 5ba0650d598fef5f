/*
 * Finds the host name of an IPv4 address and accepts it only if the name leads back to that
 * address. Lookup takes the reverse name from the hosts file or else from c-ares, NameFound checks
 * it and starts the forward step, again hosts file first, and Answer records the outcome. The
 * result reaches the caller through a deferred task on the event loop, never from inside Lookup.
 * c-ares has no thread here: OnSocketState mirrors its sockets as loop watches, and
 * ScheduleTimeouts mirrors its next timeout as a loop timer. If c-ares cannot start, a resolver
 * that answers every look-up with no name takes its place.
 */
#include "platform/resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/epoll.h>

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/resolver_testing.h"

namespace ircd {

// Accepts 1 to 253 characters out of ASCII letters, digits, hyphen and dot. It checks characters
// and total length only, not the form of the single labels; "a_b" is refused for its underscore.
bool IsAcceptableHostName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Answers every look-up with no name, on the loop after the call; used when c-ares cannot start.
class NoNameResolver : public Resolver {
  public:
    // The loop is held by reference and must outlive the resolver.
    explicit NoNameResolver(EventLoop& loop) : loop_(loop) {}
    std::uint64_t Lookup(const std::string&, Done done) override {
        const std::uint64_t id = next_++;
        (*pending_)[id] = std::move(done);
        // The task may outlive the resolver.
        loop_.Post([weak = std::weak_ptr<PendingMap>(pending_), id] {
            // Locking keeps the map alive through the callback, even if that callback destroys the
            // resolver.
            const std::shared_ptr<PendingMap> map = weak.lock();
            if (!map) return;
            auto it = map->find(id);
            if (it == map->end()) return;
            // Moved out and erased first, so the callback may start or cancel look-ups without
            // disturbing an entry in use.
            Done d = std::move(it->second);
            map->erase(it);
            d(std::nullopt);
        });
        return id;
    }
    // The posted task still runs, finds no entry and does nothing.
    void Cancel(std::uint64_t lookup) override { pending_->erase(lookup); }

  private:
    using PendingMap = std::unordered_map<std::uint64_t, Done>;
    EventLoop& loop_;
    std::uint64_t next_ = 1;
    std::shared_ptr<PendingMap> pending_ = std::make_shared<PendingMap>();
};

// Folds ASCII letters only, independent of the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Walks the IPv4 lines of a hosts file ("address name aliases... # comment") until `line`
// returns true.
template <typename Line>
void ForEachHostsLine(std::string_view text, Line&& line) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view row = text.substr(0, end);
        // A last line without a newline leaves text empty, which ends the loop after that line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Without a '#', find gives npos and substr keeps the whole row.
        row = row.substr(0, row.find('#'));
        std::vector<std::string_view> fields;
        while (!row.empty()) {
            const std::size_t start = row.find_first_not_of(" \t\r");
            if (start == std::string_view::npos) break;
            row.remove_prefix(start);
            const std::size_t stop = row.find_first_of(" \t\r");
            fields.push_back(row.substr(0, stop));
            row = stop == std::string_view::npos ? std::string_view() : row.substr(stop);
        }
        // An address without a name is skipped, so the callbacks may rely on names[0].
        if (fields.size() < 2) continue;
        in_addr address{};
        // IPv6 and malformed addresses fail here and their lines are skipped. The copy into a
        // string supplies the terminating null that inet_pton needs.
        if (::inet_pton(AF_INET, std::string(fields[0]).c_str(), &address) != 1) continue;
        fields.erase(fields.begin());
        if (line(address, fields)) return;
    }
}

// The canonical name of the first line for `address`.
std::optional<std::string> HostsNameOf(std::string_view hosts, in_addr address) {
    std::optional<std::string> name;
    ForEachHostsLine(hosts, [&](in_addr a, const std::vector<std::string_view>& names) {
        if (a.s_addr != address.s_addr) return false;
        // Copied because the fields are views into the hosts text, which the caller may hold only
        // as a temporary.
        name = std::string(names[0]);
        return true;
    });
    return name;
}

// The address of the first line that names `name`, as c-ares's own hosts-file step answers.
std::optional<in_addr> HostsAddressOf(std::string_view hosts, std::string_view name) {
    std::optional<in_addr> address;
    ForEachHostsLine(hosts, [&](in_addr a, const std::vector<std::string_view>& names) {
        // Aliases count as well as the first name. Only the first matching line decides: if "A
        // host" stands above "B host", the name host leads to A, and a look-up of B ends without a
        // name.
        for (std::string_view n : names) {
            if (EqualsIgnoringCase(n, name)) {
                address = a;
                return true;
            }
        }
        return false;
    });
    return address;
}

struct AresSettings {
    std::chrono::milliseconds time_limit;
    std::string hosts_file;
    // "host:port,..."; empty: the name servers of the system's resolver configuration.
    std::string dns_servers;
};

// Each look-up is an entry in pending_ that lives until its answer is delivered or it is
// cancelled. Timer, c-ares callbacks and deferred tasks hold only the id and find the entry again,
// so a late event for a finished look-up meets nothing.
class AresResolver : public Resolver {
  public:
    AresResolver(EventLoop& loop, AresSettings settings)
        : loop_(loop), settings_(std::move(settings)) {}
    ~AresResolver() override;
    bool Start();
    std::uint64_t Lookup(const std::string& ipv4_address, Done done) override;
    void Cancel(std::uint64_t lookup) override;

  private:
    struct Pending {
        Done done;
        in_addr address{};
        // The reverse answer while its forward confirmation runs.
        std::string name;
        EventLoop::TimerId deadline = 0;
        // Set once by Answer. The entry stays in the map until delivery, and this flag keeps a
        // second outcome from replacing the first.
        bool answered = false;
        std::optional<std::string> answer;
    };
    using PendingMap = std::unordered_map<std::uint64_t, Pending>;
    // Handed to c-ares with each query; c-ares calls back exactly once, also from ares_destroy.
    struct Query {
        // A plain pointer: the destructor has c-ares finish every query while the resolver still
        // exists.
        AresResolver* resolver;
        std::uint64_t lookup;
    };

    static void OnSocketState(void* data, ares_socket_t fd, int readable, int writable);
    static void OnReverse(void* arg, int status, int timeouts, hostent* host);
    static void OnForward(void* arg, int status, int timeouts, hostent* host);
    Pending* Unanswered(std::uint64_t lookup);
    void NameFound(std::uint64_t lookup, const std::string& name);
    void Answer(std::uint64_t lookup, std::optional<std::string> name);
    void Process(ares_socket_t read_fd, ares_socket_t write_fd);
    void ScheduleTimeouts();
    std::string ReadHosts() const;

    EventLoop& loop_;
    AresSettings settings_;
    ares_channel channel_ = nullptr;
    // Tells callbacks that run during ares_destroy to leave the look-ups alone.
    bool destroying_ = false;
    std::uint64_t next_ = 1;
    // Shared with the deferred deliveries, which must find nothing once the resolver is gone.
    std::shared_ptr<PendingMap> pending_ = std::make_shared<PendingMap>();
    // The watch of each socket c-ares has open, so that a change of interest modifies it instead
    // of adding a second one.
    std::unordered_map<ares_socket_t, EventLoop::WatchId> sockets_;
    EventLoop::TimerId ares_timer_ = 0;
};

bool AresResolver::Start() {
    // The static makes the library start once per process, and later resolvers reuse that result.
    static const int library = ares_library_init(ARES_LIB_INIT_ALL);
    if (library != ARES_SUCCESS) return false;
    ares_options options{};
    int mask = ARES_OPT_FLAGS | ARES_OPT_LOOKUPS | ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS |
               ARES_OPT_TRIES;
    // A looked-up name is absolute: no search domains.
    options.flags = ARES_FLAG_NOSEARCH;
    // c-ares 1.18 reads the hosts file of these calls from a fixed path, so the hosts-file step
    // is done here and c-ares asks the name servers only.
    char dns_only[] = "b";
    options.lookups = dns_only;
    options.sock_state_cb = &AresResolver::OnSocketState;
    options.sock_state_cb_data = this;
    // Short tries, so that a lost datagram is sent again within the time limit.
    options.timeout = 1000;
    options.tries = 3;
    char no_configuration[] = "/dev/null";
    if (!settings_.dns_servers.empty()) {
        // An empty configuration keeps the system's name servers out when the settings name their
        // own.
        options.resolvconf_path = no_configuration;
        mask |= ARES_OPT_RESOLVCONF;
    }
    if (ares_init_options(&channel_, &options, mask) != ARES_SUCCESS) {
        // The destructor destroys any channel that is not null, so a failed start must leave none
        // behind.
        channel_ = nullptr;
        return false;
    }
    return settings_.dns_servers.empty() ||
           ares_set_servers_ports_csv(channel_, settings_.dns_servers.c_str()) == ARES_SUCCESS;
}

AresResolver::~AresResolver() {
    // Must be set before ares_destroy, which calls OnReverse or OnForward for the queries still
    // open.
    destroying_ = true;
    // Ends every query with ARES_EDESTRUCTION and reports its sockets closed.
    if (channel_ != nullptr) ares_destroy(channel_);
    // Sockets that c-ares reported closed have already left the map through OnSocketState; this
    // covers the remainder.
    for (auto& [fd, watch] : sockets_) loop_.Unwatch(watch);
    if (ares_timer_ != 0) loop_.CancelTimer(ares_timer_);
    // The deadline tasks hold this object, so none may stay in the loop. The callers' callbacks
    // are not run; they go with the map.
    for (auto& [id, pending] : *pending_) {
        if (pending.deadline != 0) loop_.CancelTimer(pending.deadline);
    }
}

std::string AresResolver::ReadHosts() const {
    // The file is read anew on each call, so edits take effect at once; a missing or unreadable
    // file counts as empty.
    return PosixFileSystem().ReadAll(settings_.hosts_file).value_or(std::string());
}

// Returns the id before the answer is delivered, even when the outcome is already known, so the
// caller can store it for Cancel first.
std::uint64_t AresResolver::Lookup(const std::string& ipv4_address, Done done) {
    const std::uint64_t id = next_++;
    Pending& pending = (*pending_)[id];
    pending.done = std::move(done);
    if (::inet_pton(AF_INET, ipv4_address.c_str(), &pending.address) != 1) {
        // No deadline has been set at this point; Answer only queues the empty result.
        Answer(id, std::nullopt);
        return id;
    }
    // One deadline covers both the reverse and the forward step. It goes through Answer like any
    // other outcome, so whichever comes first wins.
    pending.deadline = loop_.AddTimer(
        settings_.time_limit, [this, id] { Answer(id, std::nullopt); }, false);
    const in_addr address = pending.address;
    if (std::optional<std::string> name = HostsNameOf(ReadHosts(), address)) {
        NameFound(id, *name);
    } else {
        // Ownership of the Query passes to c-ares and comes back in OnReverse, which frees it.
        ares_gethostbyaddr(channel_, &address, sizeof address, AF_INET, &AresResolver::OnReverse,
                           std::make_unique<Query>(Query{this, id}).release());
    }
    // A new query may have brought the earliest timeout forward, so the timer is set afresh.
    ScheduleTimeouts();
    return id;
}

// A c-ares query under way is not stopped; its callback finds no entry and frees its Query. An
// answer already deferred is dropped the same way.
void AresResolver::Cancel(std::uint64_t lookup) {
    auto it = pending_->find(lookup);
    if (it == pending_->end()) return;
    if (it->second.deadline != 0) loop_.CancelTimer(it->second.deadline);
    pending_->erase(it);
}

// Gives null both for a cancelled or delivered look-up and for one whose answer still awaits
// delivery. The pointer holds until the entry is erased.
AresResolver::Pending* AresResolver::Unanswered(std::uint64_t lookup) {
    auto it = pending_->find(lookup);
    if (it == pending_->end() || it->second.answered) return nullptr;
    return &it->second;
}

void AresResolver::OnReverse(void* arg, int status, int, hostent* host) {
    // Takes the Query back first, so that every return below frees it.
    const std::unique_ptr<Query> query(static_cast<Query*>(arg));
    if (status == ARES_EDESTRUCTION || query->resolver->destroying_) return;
    AresResolver& self = *query->resolver;
    if (self.Unanswered(query->lookup) == nullptr) return;
    if (status != ARES_SUCCESS || host == nullptr || host->h_name == nullptr) {
        self.Answer(query->lookup, std::nullopt);
        return;
    }
    self.NameFound(query->lookup, host->h_name);
}

// Reached from Lookup for a name in the hosts file and from OnReverse for one from a name server;
// both go through the same checks.
void AresResolver::NameFound(std::uint64_t lookup, const std::string& name) {
    Pending* pending = Unanswered(lookup);
    if (pending == nullptr) return;
    // A reverse name is chosen by whoever holds the address's reverse zone.
    if (!IsAcceptableHostName(name)) {
        Answer(lookup, std::nullopt);
        return;
    }
    if (std::optional<in_addr> address = HostsAddressOf(ReadHosts(), name)) {
        // A name listed in the hosts file is settled there: if it leads to another address, the
        // answer is no name, and no name server is asked.
        const bool same = address->s_addr == pending->address.s_addr;
        Answer(lookup, same ? std::optional<std::string>(name) : std::nullopt);
        return;
    }
    // Stored because the forward reply may give a different h_name, while the answer must be the
    // name that was checked.
    pending->name = name;
    ares_gethostbyname(channel_, name.c_str(), AF_INET, &AresResolver::OnForward,
                       std::make_unique<Query>(Query{this, lookup}).release());
}

void AresResolver::OnForward(void* arg, int status, int, hostent* host) {
    const std::unique_ptr<Query> query(static_cast<Query*>(arg));
    if (status == ARES_EDESTRUCTION || query->resolver->destroying_) return;
    AresResolver& self = *query->resolver;
    Pending* pending = self.Unanswered(query->lookup);
    if (pending == nullptr) return;
    bool confirmed = false;
    if (status == ARES_SUCCESS && host != nullptr && host->h_addrtype == AF_INET &&
        host->h_length == static_cast<int>(sizeof(in_addr))) {
        // The list ends with a null pointer. One match among several addresses is enough, so a
        // host with addresses A and B is confirmed for either.
        for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
            in_addr a{};
            // The entries are plain char pointers, so the bytes are copied instead of read through
            // a cast that assumes alignment.
            std::memcpy(&a, *entry, sizeof a);
            if (a.s_addr == pending->address.s_addr) confirmed = true;
        }
    }
    self.Answer(query->lookup,
                confirmed ? std::optional<std::string>(pending->name) : std::nullopt);
}

// The single exit for success, failure and deadline: the first call wins and later ones return at
// once. When the deadline itself calls, its one-shot timer is already gone and CancelTimer does
// nothing.
void AresResolver::Answer(std::uint64_t lookup, std::optional<std::string> name) {
    Pending* pending = Unanswered(lookup);
    if (pending == nullptr) return;
    pending->answered = true;
    pending->answer = std::move(name);
    if (pending->deadline != 0) {
        loop_.CancelTimer(pending->deadline);
        pending->deadline = 0;
    }
    // Never inside Lookup nor inside c-ares: `done` may look up again or end the resolver.
    loop_.Defer([weak = std::weak_ptr<PendingMap>(pending_), lookup] {
        const std::shared_ptr<PendingMap> map = weak.lock();
        if (!map) return;
        auto it = map->find(lookup);
        if (it == map->end()) return;
        // The entry is erased before the callback runs, so a Cancel for the same id from within it
        // has no effect, and the locked map survives the end of the resolver.
        Done done = std::move(it->second.done);
        std::optional<std::string> answer = std::move(it->second.answer);
        map->erase(it);
        done(std::move(answer));
    });
}

// c-ares calls this when its interest in a socket changes. Neither flag set means that it is done
// with the socket, so the watch must go before the number can be used again for another
// descriptor.
void AresResolver::OnSocketState(void* data, ares_socket_t fd, int readable, int writable) {
    AresResolver& self = *static_cast<AresResolver*>(data);
    auto it = self.sockets_.find(fd);
    if (!readable && !writable) {
        if (it != self.sockets_.end()) {
            self.loop_.Unwatch(it->second);
            self.sockets_.erase(it);
        }
        return;
    }
    const std::uint32_t events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
    if (it != self.sockets_.end()) {
        self.loop_.Modify(it->second, events);
        return;
    }
    const EventLoop::WatchId watch = self.loop_.Watch(fd, events, [&self, fd](std::uint32_t got) {
        // An error or hang-up is reported to c-ares as readiness, so it reads the failure.
        const bool failed = (got & (EPOLLERR | EPOLLHUP)) != 0;
        const bool in = failed || (got & EPOLLIN) != 0;
        const bool out = failed || (got & EPOLLOUT) != 0;
        self.Process(in ? fd : ARES_SOCKET_BAD, out ? fd : ARES_SOCKET_BAD);
    });
    // A watch that failed is not recorded; the look-up then still ends at its deadline.
    if (watch != 0) self.sockets_[fd] = watch;
}

// ARES_SOCKET_BAD stands for no socket, so a call with two of them handles timeouts only.
// Callbacks may run inside ares_process_fd and start new queries, which is why the timer is set
// after it.
void AresResolver::Process(ares_socket_t read_fd, ares_socket_t write_fd) {
    ares_process_fd(channel_, read_fd, write_fd);
    ScheduleTimeouts();
}

// Keeps at most one loop timer, set for the earliest timeout c-ares has. With no query open
// ares_timeout returns null and no timer is left.
void AresResolver::ScheduleTimeouts() {
    if (ares_timer_ != 0) {
        loop_.CancelTimer(ares_timer_);
        ares_timer_ = 0;
    }
    timeval wait{};
    if (ares_timeout(channel_, nullptr, &wait) == nullptr) return;
    // Rounded up to whole milliseconds, so the timer does not wake before c-ares considers the
    // query late: 1 s and 200 µs gives 1000 + 1199 / 1000 = 1001 ms.
    const std::chrono::milliseconds delay(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
    ares_timer_ = loop_.AddTimer(
        delay,
        [this] {
            // The one-shot timer has left the loop, so its id is cleared before Process sets the
            // next one.
            ares_timer_ = 0;
            Process(ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        },
        false);
}

std::unique_ptr<Resolver> MakeResolver(EventLoop& loop, AresSettings settings) {
    auto resolver = std::make_unique<AresResolver>(loop, std::move(settings));
    // The failed resolver is destroyed on return, along with its channel if one had been opened.
    if (!resolver->Start()) return std::make_unique<NoNameResolver>(loop);
    return resolver;
}

}  // namespace

std::unique_ptr<Resolver> MakeNoNameResolver(EventLoop& loop) {
    return std::make_unique<NoNameResolver>(loop);
}

std::unique_ptr<Resolver> MakeAresResolver(EventLoop& loop, std::chrono::milliseconds time_limit) {
    return MakeResolver(loop, AresSettings{time_limit, "/etc/hosts", ""});
}

std::unique_ptr<Resolver> MakeAresResolverForTest(EventLoop& loop,
                                                  std::chrono::milliseconds time_limit,
                                                  const std::string& hosts_file,
                                                  const std::string& dns_server) {
    return MakeResolver(loop, AresSettings{time_limit, hosts_file, dns_server});
}

}  // namespace ircd
