/*
 * Checks how the service hands one shared clock to its registered clients, and how the gate,
 * visibility and changes to the list affect who is called. Most tests call tick() themselves, so
 * each call is one step of 0.033 and real time plays no part; the last one runs the timer and
 * pumps messages instead.
 */
#include "ui/kit/T6VizService.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using tw6::ui::viz::T6VizService;

struct Recorder : T6VizService::Client {
    std::vector<double> ticks;
    bool visible = true;
    std::function<void()> onTick;
    void vizTick(double clock) override {
        ticks.push_back(clock);
        // Runs after the clock is recorded, so a client that removes itself here has already
        // counted this tick.
        if (onTick) onTick();
    }
    bool vizVisible() const override { return visible; }
};

TEST(VizService, TicksAdvanceByAFixedStep) {
    T6VizService service;
    Recorder a;
    service.addClient(&a);
    service.tick();
    service.tick();
    service.tick();
    ASSERT_EQ(a.ticks.size(), 3u);
    // Built by repeated addition, as the clock is: the comparison is exact, and 3 * 0.033 could
    // round differently.
    const double expected[] = {0.033, 0.033 + 0.033, 0.033 + 0.033 + 0.033};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.ticks[static_cast<std::size_t>(i)], expected[i]);
    EXPECT_EQ(service.currentClock(), expected[2]);
}

TEST(VizService, GateStopsTicksAndTheClock) {
    T6VizService service;
    Recorder a;
    service.addClient(&a);
    bool open = false;
    service.gate = [&] { return open; };
    service.tick();
    service.tick();
    EXPECT_TRUE(a.ticks.empty());
    EXPECT_EQ(service.currentClock(), 0.0);
    // The gate reads this variable by reference at each tick. The next tick gives 0.033, not
    // 0.099, because the clock stood still while the gate was closed.
    open = true;
    service.tick();
    ASSERT_EQ(a.ticks.size(), 1u);
    EXPECT_EQ(a.ticks[0], 0.033);
}

TEST(VizService, RegistrationKeepsOneEntryAndRemovesAll) {
    T6VizService service;
    Recorder a, b;
    service.addClient(&a);
    service.addClient(&b);
    // A second registration is ignored and keeps the first one's place, so a stays ahead of b.
    service.addClient(&a);
    service.addClient(nullptr);
    ASSERT_EQ(service.registered().size(), 2u);
    EXPECT_EQ(service.registered()[0], &a);
    EXPECT_EQ(service.registered()[1], &b);
    service.tick();
    EXPECT_EQ(a.ticks.size(), 1u);  // one call per tick despite the second registration
    service.removeClient(&a);
    ASSERT_EQ(service.registered().size(), 1u);
    EXPECT_EQ(service.registered()[0], &b);
    service.clients.push_back(&b);  // a duplicate slipped in through the list itself
    service.removeClient(&b);
    EXPECT_TRUE(service.registered().empty());
}

TEST(VizService, HiddenClientsMissTicksButSeeTheLatestClock) {
    T6VizService service;
    Recorder a;
    a.visible = false;
    service.addClient(&a);
    service.tick();
    service.tick();
    EXPECT_TRUE(a.ticks.empty());
    a.visible = true;
    service.tick();
    ASSERT_EQ(a.ticks.size(), 1u);
    // Unlike a closed gate, a hidden client does not hold the clock back: two steps passed unseen.
    EXPECT_EQ(a.ticks[0], 0.033 + 0.033 + 0.033);
}

TEST(VizService, UnregisteringDuringATick) {
    struct Case {
        const char* name;
        int remover;  // which client removes
        int removed;  // whom it removes
        std::vector<std::size_t> expectedCalls;
    };
    // A client removed before its turn is not called in that tick, so c gets 0; one removed after
    // its turn keeps its 1. When b removes itself, c must still be called, although the list has
    // shrunk under the loop.
    const Case cases[] = {
        {"a removes later c", 0, 2, {1, 1, 0}},
        {"c removes earlier a", 2, 0, {1, 1, 1}},
        {"b removes itself", 1, 1, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        T6VizService service;
        Recorder clients[3];
        for (auto& r : clients) service.addClient(&r);
        clients[c.remover].onTick = [&] { service.removeClient(&clients[c.removed]); };
        service.tick();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(clients[i].ticks.size(), c.expectedCalls[static_cast<std::size_t>(i)]) << c.name << " client " << i;
        service.tick();
        EXPECT_EQ(clients[c.removed].ticks.size(), c.expectedCalls[static_cast<std::size_t>(c.removed)]) << c.name;
    }
}

TEST(VizService, ClientRegisteredDuringATickStartsOnTheNext) {
    T6VizService service;
    Recorder a, late;
    // Runs again on the second tick, where the repeated registration must not earn a second call.
    a.onTick = [&] { service.addClient(&late); };
    service.addClient(&a);
    service.tick();
    EXPECT_TRUE(late.ticks.empty());
    service.tick();
    ASSERT_EQ(late.ticks.size(), 1u);
    EXPECT_EQ(late.ticks[0], 0.033 + 0.033);
}

TEST(VizService, TimerRunsEvery33MsOnTheMessageThread) {
    T6VizService service;
    Recorder a;
    service.addClient(&a);
    EXPECT_FALSE(service.running());
    service.start();
    EXPECT_TRUE(service.running());
    EXPECT_EQ(service.intervalMs(), 33);
    // Stops as soon as two ticks have come, and allows up to 100 rounds on a slow machine.
    for (int i = 0; i < 100 && a.ticks.size() < 2; ++i) tw6::test::pumpMessages(20);
    EXPECT_GE(a.ticks.size(), 2u);
    service.stop();
    const auto count = a.ticks.size();
    tw6::test::pumpMessages(100);
    EXPECT_EQ(a.ticks.size(), count);
}

}  // namespace
