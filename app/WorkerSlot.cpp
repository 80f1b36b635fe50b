#include "app/WorkerSlot.h"

#include "format/AddressSpace.h"
#include "ui/kit/MemoryReserve.h"

#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace tw6::maker {

namespace {

// How often a running job's slot looks for an ending whose call could not
// be posted.
constexpr int kEndedPollMs = 100;

}  // namespace

WorkerSlot::~WorkerSlot() {
    stopTimer();
    cancelAndJoin();
}

bool WorkerSlot::start(bool cancellable, Job job, const std::function<void()>& noRoom, const Failed& failed) {
    if (busyFlag || !job) return false;
    busyFlag = true;
    cancellableFlag = cancellable;
    if (cancellable) {
        cancelFlag.store(false);
        progressCount.store(0);
    }
    if (onStateChange) onStateChange();
    // Every completion joins its own worker, so normally nothing is held
    // here; a worker left over is joined before the next one starts.
    join();
    // The weak reference is made here, on the message thread; the worker only
    // carries it back to the message thread, where it is read.
    juce::WeakReference<WorkerSlot> self(this);
    try {
        noRoomAnswer = noRoom;
        failedAnswer = failed;
        ended.store(false);
        // Rarely more than a fallback: see post.
        startTimer(kEndedPollMs);
        std::function<void()> body = [self, job = std::move(job), this] { run(self, job); };
        worker = makeThread ? makeThread(std::move(body)) : fmt::SizedThread(std::move(body));
    } catch (const std::exception&) {
        // std::system_error when the system gives no thread (its stack does
        // not fit under an address-space limit), std::bad_alloc when the
        // thread's own state does not. The job never ran: the slot goes back
        // to idle and the flow tells the user.
        stopTimer();
        busyFlag = false;
        cancellableFlag = false;
        if (onStateChange) onStateChange();
        if (noRoom) noRoom();
        return false;
    }
    return true;
}

void WorkerSlot::run(const juce::WeakReference<WorkerSlot>& self, const Job& job) noexcept {
    // Nothing may leave the thread: an exception there ends the program.
    // Whatever the job throws, its answer was prepared before it ran, and
    // the handlers allocate nothing.
    Completion completion;
    Ending ending = Ending::Returned;
    failureCause[0] = '\0';
    try {
        if (beforeJob) beforeJob();
        completion = job(cancelFlag, progressCount);
    } catch (const std::bad_alloc&) {
        // The answer is drawn from the reserve kept for it.
        ui::widgets::MemoryReserve::giveUp();
        // Memory ran out in a step the job does not answer itself: the job
        // leaves only its own files, which it cleans up, so the answer is
        // the one of a job that never started.
        ending = Ending::OutOfMemory;
    } catch (const std::exception& e) {
        ending = Ending::Threw;
        keepCause(e.what());
    } catch (...) {
        ending = Ending::Threw;
    }
    post(self, std::move(completion), ending);
}

void WorkerSlot::keepCause(const char* what) noexcept {
    if (what == nullptr) {
        failureCause[0] = '\0';
        return;
    }
    std::size_t n = std::strlen(what);
    if (n >= failureCause.size()) {
        // Cut short on a character's first byte, so the text stays UTF-8.
        n = failureCause.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(what[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(failureCause.data(), what, n);
    failureCause[n] = '\0';
}

void WorkerSlot::post(const juce::WeakReference<WorkerSlot>& self, Completion completion, Ending ending) noexcept {
    // Moved, not copied: nothing here allocates but the call itself.
    endedCompletion = std::move(completion);
    endedAs = ending;
    ended.store(true, std::memory_order_release);
    // The call goes into the toolkit's message queue, an array that has no
    // block at all whenever the queue has drained, and grows unchecked: a
    // block the room rule refused to this job thread was written through
    // as a null pointer, and the program died at the end of a save. From
    // here on the thread does the toolkit's work, which the rule never
    // refuses, as the message thread would.
    fmt::endJobThread();
    try {
        auto call = [self] {
            if (auto* slot = self.get()) slot->completeIfEnded();
        };
        if (postCall)
            postCall(call);
        else
            juce::MessageManager::callAsync(call);
    } catch (...) {
        // No room for the call: the timer completes the job. The answer
        // (a box, its repaint) is drawn from the reserve kept for it.
        ui::widgets::MemoryReserve::giveUp();
    }
}

void WorkerSlot::completeIfEnded() {
    if (!ended.exchange(false, std::memory_order_acquire)) return;
    stopTimer();
    complete(std::exchange(endedCompletion, nullptr), endedAs);
}

void WorkerSlot::complete(const Completion& completion, Ending ending) {
    join();
    busyFlag = false;
    cancellableFlag = false;
    switch (ending) {
        case Ending::Returned:
            noRoomAnswer = nullptr;
            failedAnswer = nullptr;
            if (completion) completion();
            break;
        // Taken out first (a move allocates nothing): an answer may start
        // the next job, which prepares answers of its own.
        case Ending::OutOfMemory:
            if (auto answer = std::move(noRoomAnswer)) answer();
            break;
        case Ending::Threw:
            if (auto answer = std::move(failedAnswer)) answer(juce::String::fromUTF8(failureCause.data()));
            break;
    }
    if (onStateChange) onStateChange();
}

void WorkerSlot::cancelAndJoin() {
    cancelFlag.store(true);
    join();
}

void WorkerSlot::join() {
    if (worker.joinable()) worker.join();
}

}  // namespace tw6::maker
