#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ircd::test {

// A plain client on 127.0.0.1 that reads without blocking, so the test thread can drive the
// server's loop between reads.
class TcpClient {
  public:
    TcpClient() = default;
    explicit TcpClient(int port, int receive_buffer = 0) { Connect(port, receive_buffer); }
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool Connect(int port, int receive_buffer = 0);
    void Send(const std::string& text);
    // Sends what the socket takes now without waiting; the number of bytes taken.
    std::size_t TrySend(std::string_view text);
    // Reads what has arrived, up to `at_most` bytes; true when something new came.
    bool Pump(std::size_t at_most = SIZE_MAX);
    void Close();

    // Complete lines received so far (without CR LF), and whether the server closed.
    const std::vector<std::string>& lines() const { return lines_; }
    bool closed() const { return closed_; }
    const std::string& raw() const { return raw_; }
    // Pumps, then tells whether a received line contains `part`.
    bool HasLine(const std::string& part);
    std::size_t CountLines(const std::string& part);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::string raw_;
    std::string partial_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

// Runs `step` (one loop pass) until `done` holds or the deadline passes.
bool WaitUntil(const std::function<void()>& step, const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

// Waits on the client's own socket until `done` holds, for a server that runs in another
// process (so no loop of this one needs to turn).
bool ClientUntil(TcpClient& client, const std::function<bool()>& done,
                 std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

}  // namespace ircd::test
