#include "shell/headless_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace ircd {
namespace {

// Standard output as a pipe of one page: one write fills it, as far as poll is concerned.
class SmallPipe {
  public:
    SmallPipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
        read_.reset(ends[0]);
        write_.reset(ends[1]);
        ::fcntl(write_.get(), F_SETPIPE_SZ, 4096);
    }
    int writer() const { return write_.get(); }
    std::string Drain() {
        std::string got;
        char buffer[8192];
        for (ssize_t n; (n = ::read(read_.get(), buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }

  private:
    UniqueFd read_, write_;
};

TEST(LineOutput, WholeLinesOrNoneAndTheCountOfThoseDropped) {
    SmallPipe pipe;
    LineOutput out(pipe.writer());
    const std::string too_long(PIPE_BUF, 'x');
    const struct {
        std::string line;
        // What the reader finds after the line; nullopt: it does not read.
        std::optional<std::string> reader_gets;
    } cases[] = {
        {"first", std::nullopt},
        // The reader lags: no room, so dropped.
        {"second", std::nullopt},
        {"third", "first\n"},
        {"fourth", "fourth (earlier lines dropped: 2)\n"},
        {"fifth", "fifth\n"},
        // Longer than one atomic write: dropped even with room.
        {too_long, ""},
        {"sixth", "sixth (earlier lines dropped: 1)\n"},
    };
    for (const auto& c : cases) {
        out.Print(c.line);
        if (c.reader_gets) {
            EXPECT_EQ(pipe.Drain(), *c.reader_gets) << c.line.substr(0, 10);
        }
    }
}

}  // namespace
}  // namespace ircd
