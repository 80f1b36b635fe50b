#include "app/WorkerSlot.h"

#include <utility>

namespace tw6::maker {

WorkerSlot::~WorkerSlot() { cancelAndJoin(); }

bool WorkerSlot::start(bool cancellable, Job job) {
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
    worker = std::thread([self, job = std::move(job), this]() mutable {
        Completion completion = job(cancelFlag, progressCount);
        juce::MessageManager::callAsync([self, completion = std::move(completion)]() {
            if (auto* slot = self.get()) slot->complete(completion);
        });
    });
    return true;
}

void WorkerSlot::complete(const Completion& completion) {
    join();
    busyFlag = false;
    cancellableFlag = false;
    if (completion) completion();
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
