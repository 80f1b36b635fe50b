// The one animation clock of the desktop program: a message-thread timer that
// about 30 times a second advances a clock and hands it to every registered
// client that is visible. Animations measure their age against this clock, so
// a hidden window costs nothing and no component runs a timer of its own.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace tw6::ui::viz {

class T6VizService : private juce::Timer {
public:
    class Client {
    public:
        virtual ~Client() = default;
        virtual void vizTick(double clock) = 0;
        virtual bool vizVisible() const = 0;
    };

    static constexpr int kIntervalMs = 33;
    // A fixed step per tick, whatever time really passed, so that a busy
    // message thread slows animations instead of making them jump.
    static constexpr double kStepSeconds = 0.033;

    T6VizService() = default;
    ~T6VizService() override;

    // Appends the client unless it is already registered.
    void addClient(Client* client);
    // Removes every occurrence; safe to call from inside a tick.
    void removeClient(Client* client);

    void start() { startTimer(kIntervalMs); }
    void stop() { stopTimer(); }
    bool running() const { return isTimerRunning(); }
    int intervalMs() const { return getTimerInterval(); }

    // One tick, as the timer runs it; public so that owners and tests can
    // drive the clock without waiting on the message loop.
    void tick() { timerCallback(); }

    const std::vector<Client*>& registered() const { return clients; }
    double currentClock() const { return clock; }

    std::vector<Client*> clients;
    std::function<bool()> gate;  // when set, ticks run only while it says true
    double clock = 0.0;

private:
    void timerCallback() override;
};

}  // namespace tw6::ui::viz
