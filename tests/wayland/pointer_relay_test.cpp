// How the pointer reaches the mode: moves merged into one with the latest position per pass of
// the event loop, a press never merged and always after the moves before it, and a handler that
// replaces itself from inside its own call.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <vector>

#include "platform/wayland/pointer_relay.h"

namespace {

struct Call {
    uintptr_t message;
    int x, y;
    uint32_t time;
    bool operator==(const Call&) const = default;
};

void RunEventLoopUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

class PointerRelayTest : public testing::Test {
  protected:
    void SetUp() override {
        relay.SetHandler([this](uintptr_t message, const MouseEvent& e) {
            calls.push_back({message, e.x, e.y, e.time});
        });
    }
    PointerRelay relay;
    std::vector<Call> calls;
};

TEST_F(PointerRelayTest, MovesInOnePassArriveOnceWithTheLatestPosition) {
    relay.Moved({1, 2}, 10);
    relay.Moved({-300, 40}, 11);
    relay.Moved({1919, 1079}, 12);
    EXPECT_TRUE(calls.empty()) << "not before the event loop runs";
    RunEventLoopUntil([&] { return !calls.empty(); });
    EXPECT_EQ(calls, (std::vector<Call>{{WM_MOUSEMOVE, 1919, 1079, 12}}));

    // A later pass hands on its own move.
    relay.Moved({5, 6}, 20);
    RunEventLoopUntil([&] { return calls.size() == 2; });
    EXPECT_EQ(calls.back(), (Call{WM_MOUSEMOVE, 5, 6, 20}));
}

TEST_F(PointerRelayTest, APressComesAtOnceAfterTheMovesBeforeIt) {
    relay.Moved({7, 8}, 30);
    relay.Message(WM_LBUTTONDOWN, {9, 8}, 31);
    relay.Message(WM_CANCELMODE, relay.Last(), 32);
    EXPECT_EQ(calls, (std::vector<Call>{{WM_MOUSEMOVE, 7, 8, 30},
                                        {WM_LBUTTONDOWN, 9, 8, 31},
                                        {WM_CANCELMODE, 9, 8, 32}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 3u) << "the move is not handed on twice";
}

TEST_F(PointerRelayTest, AHandlerMayReplaceItselfAndADroppedMoveNeverComes) {
    int replacedCalls = 0;
    relay.SetHandler([&](uintptr_t, const MouseEvent&) {
        // Destroys the running handler's object if the relay did not keep it alive.
        relay.SetHandler([&](uintptr_t, const MouseEvent&) { ++replacedCalls; });
        calls.push_back({});
    });
    relay.Message(WM_RBUTTONDOWN, {1, 1}, 1);
    relay.Message(WM_RBUTTONUP, {1, 1}, 2);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(replacedCalls, 1);

    relay.Moved({3, 3}, 3);
    relay.Drop();
    relay.SetHandler(nullptr);
    relay.Message(WM_LBUTTONDOWN, {4, 4}, 4);  // nobody to tell: nothing happens
    QCoreApplication::processEvents();
    EXPECT_EQ(replacedCalls, 1);
}

}  // namespace
