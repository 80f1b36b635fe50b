#include "app/WorkerSlot.h"

#include "ui/kit/MemoryReserve.h"

#include <chrono>
#include <new>
#include <utility>

namespace tw6::maker {

WorkerSlot::~WorkerSlot() { cancelAndJoin(); }

bool WorkerSlot::start(bool cancellable, Job job, const std::function<void()>& noRoom) {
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
        std::function<void()> body = [self, job = std::move(job), noRoom, this]() mutable {
            Completion completion;
            try {
                completion = job(cancelFlag, progressCount);
            } catch (const std::bad_alloc&) {
                // The answer is drawn from the reserve kept for it.
                ui::widgets::MemoryReserve::giveUp();
                // Memory ran out in a step the job does not answer itself:
                // the job leaves only its own files, which it cleans up, so
                // the answer is the one of a job that never started.
                completion = noRoom;
            }
            post(self, std::move(completion));
        };
        worker = makeThread ? makeThread(std::move(body)) : fmt::SizedThread(std::move(body));
    } catch (const std::exception&) {
        // std::system_error when the system gives no thread (its stack does
        // not fit under an address-space limit), std::bad_alloc when the
        // thread's own state does not. The job never ran: the slot goes back
        // to idle and the flow tells the user.
        busyFlag = false;
        cancellableFlag = false;
        if (onStateChange) onStateChange();
        if (noRoom) noRoom();
        return false;
    }
    return true;
}

void WorkerSlot::post(const juce::WeakReference<WorkerSlot>& self, Completion completion) {
    // The call is a small allocation; where even that fails the worker waits
    // for memory to come back rather than leave the slot busy for good. The
    // owner going away ends the wait.
    for (;;) {
        try {
            juce::MessageManager::callAsync([self, completion]() {
                if (auto* slot = self.get()) slot->complete(completion);
            });
            return;
        } catch (const std::bad_alloc&) {
            if (closing.load()) return;
            // The answer's own room is the reserve kept for it.
            ui::widgets::MemoryReserve::giveUp();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void WorkerSlot::complete(const Completion& completion) {
    join();
    busyFlag = false;
    cancellableFlag = false;
    if (completion) completion();
    if (onStateChange) onStateChange();
}

void WorkerSlot::cancelAndJoin() {
    closing.store(true);
    cancelFlag.store(true);
    join();
}

void WorkerSlot::join() {
    if (worker.joinable()) worker.join();
}

}  // namespace tw6::maker
