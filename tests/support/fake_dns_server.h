#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace ircd::test {

// A name server on 127.0.0.1 (UDP, on the test's loop) that answers PTR and A questions from a
// table and NXDOMAIN otherwise. Questions for held names get no answer until ReleaseHeld.
class FakeDnsServer {
  public:
    explicit FakeDnsServer(EventLoop& loop);
    ~FakeDnsServer();
    FakeDnsServer(const FakeDnsServer&) = delete;
    FakeDnsServer& operator=(const FakeDnsServer&) = delete;

    // "127.0.0.1:PORT"
    std::string address() const;
    void AddPtr(const std::string& ipv4, const std::string& name);
    void AddA(const std::string& name, const std::string& ipv4);
    // `name` as asked: a host name, or "d.c.b.a.in-addr.arpa" for a PTR question.
    void Hold(const std::string& name) { held_names_.insert(name); }
    void HoldAll() { hold_all_ = true; }
    void ReleaseHeld();
    int questions() const { return questions_; }

  private:
    struct Question {
        std::string packet;
        std::string peer;  // a sockaddr_in
        std::string name;
        int type = 0;
        std::size_t end = 0;  // of the question section
    };
    void OnReadable();
    static bool Parse(Question& q);
    void Reply(const Question& q);

    EventLoop& loop_;
    int fd_ = -1;
    EventLoop::WatchId watch_ = 0;
    int port_ = 0;
    std::map<std::string, std::string> ptr_;
    std::map<std::string, std::vector<std::string>> a_;
    std::set<std::string> held_names_;
    bool hold_all_ = false;
    std::vector<Question> held_;
    int questions_ = 0;
};

}  // namespace ircd::test
