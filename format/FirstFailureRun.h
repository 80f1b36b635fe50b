// Runs a batch of independent checks on every core and answers the question
// a sequential loop would: which is the first, in job order, that fails.
// Jobs are handed out in increasing order; once a job has failed no later
// one is started, but every earlier one still runs to its end, since it
// might fail too and would then be the answer.
#pragma once

#include <cstddef>
#include <functional>

namespace tw6::fmt {

// The number of workers that keeps every core of this machine busy (at
// least 1).
std::size_t machineWorkerCount();

// Runs job(index, worker) for index 0, 1, ... count - 1 on up to `workers`
// workers, the calling thread being one of them; `worker` (below `workers`)
// names the worker running the job, for scratch memory of its own. A job
// returns false when it failed; it must not throw. Returns the lowest failing
// index, or `count` when every job succeeded. Every thread started is joined
// before the call returns; when no thread can be started the calling thread
// does all the work. Should a job throw all the same (memory running out
// where nothing catches it), its worker takes no more jobs and the first such
// exception is thrown from the call once every worker has returned, never
// from a started thread.
std::size_t runUntilFirstFailure(std::size_t count, std::size_t workers,
                                 const std::function<bool(std::size_t index, std::size_t worker)>& job);

// Runs job(index, worker) for index 0, 1, ... count - 1 on up to `workers`
// workers as above, and hands every finished index to accept(index) in index
// order, one at a time (on whichever worker finished the last job it waited
// for), so that the caller sees the results exactly as a loop over them one
// by one would. accept returns false to stop there: no later job is started
// any more and no later index is accepted. Neither may throw (if one does
// all the same, as above, no index after it is accepted). Returns the number
// of indices accepted, the stopping one included.
std::size_t runAcceptingInOrder(std::size_t count, std::size_t workers,
                                const std::function<void(std::size_t index, std::size_t worker)>& job,
                                const std::function<bool(std::size_t index)>& accept);

}  // namespace tw6::fmt
