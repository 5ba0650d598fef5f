#include "platform/closing_connections.h"

#include <gtest/gtest.h>

namespace ircd {
namespace {

// Each look sets the next on the first point of the grid after it, one step on at most, so that
// every closing connection is looked at four times a second, together with the others.
TEST(ClosingConnections, TheNextLookIsTheGridsNextPoint) {
    using Clock = ClosingConnections::Clock;
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    const Clock::time_point point(std::chrono::hours(1000));
    const struct {
        const char* what;
        Clock::duration after_point;
        Clock::duration next;  // after the point
    } cases[] = {
        {"on a point", nanoseconds(0), milliseconds(250)},
        {"just after one", nanoseconds(1), milliseconds(250)},
        {"half a step on", milliseconds(125), milliseconds(250)},
        {"just before the next", milliseconds(250) - nanoseconds(1), milliseconds(250)},
    };
    static_assert(ClosingConnections::kLookStep == milliseconds(250));
    for (const auto& c : cases)
        EXPECT_EQ(ClosingConnections::NextLook(point + c.after_point), point + c.next) << c.what;
}

}  // namespace
}  // namespace ircd
