#include "platform/timer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/support/xtest_helpers.h"

namespace {

// Runs the timer, applies change after changeAtMs, and reports whether it had fired by checkAtMs.
// The moments are what is tested: the waits are the test's own timeline, not a stand-in for an
// event.
bool FiredBy(TTimer& timer, int changeAtMs, const std::function<void()>& change, int checkAtMs) {
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return clock.elapsed() >= changeAtMs; }, changeAtMs + 1000);
    change();
    WaitUntil([&] { return clock.elapsed() >= checkAtMs; }, checkAtMs + 1000);
    timer.OnTimer = nullptr;
    return ticks > 0;
}

}  // namespace

TEST(TTimer, RestartsOnlyWhenSomethingChanges) {
    struct Case {
        const char* what;
        std::function<void(TTimer&)> change;
        bool firedByOriginalDeadline;
    };
    // Interval 400 ms, a change at 250 ms, a look at 520 ms: a restarted countdown would fire at
    // 650 ms, an untouched one at 400 ms.
    const Case cases[] = {
        {"same interval", [](TTimer& t) { t.SetInterval(400); }, true},
        {"enabled again", [](TTimer& t) { t.SetEnabled(true); }, true},
        {"new interval", [](TTimer& t) { t.SetInterval(401); }, false},
        {"disable and enable", [](TTimer& t) { t.SetEnabled(false), t.SetEnabled(true); }, false},
        {"disabled", [](TTimer& t) { t.SetEnabled(false); }, false},
        {"interval 0", [](TTimer& t) { t.SetInterval(0); }, false},
    };
    for (const Case& c : cases) {
        TTimer timer(nullptr, 400, true);
        EXPECT_EQ(FiredBy(
                      timer, 250, [&] { c.change(timer); }, 520),
                  c.firedByOriginalDeadline)
            << c.what;
    }
}

TEST(TTimer, StartsDisabledWithItsIntervalAndRepeats) {
    TTimer timer(nullptr, 20, false);
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    // A disabled timer must not fire; five of its intervals give it every chance to.
    SyncX(100);
    EXPECT_EQ(ticks, 0);
    timer.SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return ticks >= 3; }, 2000));
}
