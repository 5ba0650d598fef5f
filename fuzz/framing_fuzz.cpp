// The line framer fed a stream cut into reads at arbitrary points must give the lines of one
// plain split of the whole stream: none over the cap, none holding a NUL, CR or LF, nothing lost
// or doubled at a read boundary, and only the unterminated tail pending.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "shell/framing.h"

namespace {

using ircd::LineFramer;
using ircd::fuzz::Require;
using Lines = std::vector<std::string>;

struct Split {
    Lines lines;
    std::size_t pending = 0;
};

// The whole stream at once: NUL bytes dropped first, then every CR LF, lone CR and lone LF ends
// a line. A line reaching the cap is given as its first kMaxLine characters even before its end
// arrives; a shorter unterminated tail is what stays pending.
Split ReferenceSplit(std::string_view stream) {
    std::string text;
    for (const char c : stream) {
        if (c != '\0') text += c;
    }
    Split split;
    std::string line;
    const auto end_line = [&] {
        if (line.size() >= LineFramer::kMaxLine) line.resize(LineFramer::kMaxLine);
        split.lines.push_back(line);
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            end_line();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    if (line.size() >= LineFramer::kMaxLine) {
        end_line();
    } else {
        split.pending = line.size();
    }
    return split;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string stream;
    LineFramer framer;
    Lines lines;
    // Read sizes come from the input's end, the bytes from its front.
    while (input.remaining_bytes() > 0) {
        const auto length = input.ConsumeIntegralInRange<std::size_t>(0, 3 * LineFramer::kMaxLine);
        const std::string read = input.ConsumeBytesAsString(length);
        stream += read;
        framer.Feed(read, lines);
    }

    for (const std::string& line : lines) {
        Require(line.size() <= LineFramer::kMaxLine, "no line over the cap");
        Require(line.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos,
                "no NUL, CR or LF inside a line");
    }
    const Split expected = ReferenceSplit(stream);
    Require(lines == expected.lines, "the lines of the plain split");
    Require(framer.pending() == expected.pending, "only the unterminated tail pending");
    return 0;
}
