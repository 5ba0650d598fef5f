/*
 * Gives tests a loopback TCP client and the two loops that wait on it. Connect opens the socket
 * and turns it non-blocking, and Pump then moves arrived bytes into the raw log, the unfinished
 * tail and the list of complete lines. HasLine and CountLines pump before they search, so a
 * condition built on them also does the reading.
 */
#include "support/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ircd::test {

TcpClient::~TcpClient() {
    Close();
}

bool TcpClient::Connect(int port, int receive_buffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // Set before connect, because TCP agrees on its window scale during the handshake.
    if (receive_buffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // The connect itself ran blocking, so true means an established connection; only later calls
    // can report EAGAIN.
    return true;
}

void TcpClient::Send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::size_t TcpClient::TrySend(std::string_view text) {
    const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool TcpClient::Pump(std::size_t at_most) {
    if (fd_ < 0 || closed_) return false;
    bool got = false;
    char buffer[65536];
    while (at_most > 0) {
        const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, at_most), 0);
        if (n > 0) {
            got = true;
            at_most -= static_cast<std::size_t>(n);
            raw_.append(buffer, static_cast<std::size_t>(n));
            partial_.append(buffer, static_cast<std::size_t>(n));
            // A line split over two reads waits in partial_. With "ab\r\ncd" the loop stores "ab",
            // from becomes 4, and the erase leaves "cd" for the next read.
            std::size_t from = 0;
            for (std::size_t at; (at = partial_.find("\r\n", from)) != std::string::npos;
                 from = at + 2)
                lines_.push_back(partial_.substr(from, at - from));
            partial_.erase(0, from);
            continue;
        }
        // The end of the stream counts as news once: this call returns true, later ones return
        // false at the top.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed_ = true;
            got = true;
        }
        return got;
    }
    return got;
}

void TcpClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TcpClient::HasLine(const std::string& part) {
    Pump();
    for (const auto& line : lines_)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

std::size_t TcpClient::CountLines(const std::string& part) {
    Pump();
    std::size_t n = 0;
    for (const auto& line : lines_)
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

bool WaitUntil(const std::function<void()>& step, const std::function<bool()>& done,
               std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // Checked only after done() has failed, so a condition met during the last step still
        // counts.
        if (std::chrono::steady_clock::now() > end) return false;
        step();
    }
    return true;
}

bool ClientUntil(TcpClient& client, const std::function<bool()>& done,
                 std::chrono::milliseconds deadline) {
    return WaitUntil(
        [&] {
            // This only waits for input and reads nothing, so `done` has to pump. The 50 ms limit
            // brings the deadline check round on a silent socket.
            pollfd p{client.fd(), POLLIN, 0};
            ::poll(&p, 1, 50);
        },
        done, deadline);
}

}  // namespace ircd::test
