#include "format/AddressSpace.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>

#include <sys/mman.h>

namespace tw6::fmt {

bool addressSpaceAvailable(std::size_t bytes) noexcept {
    // MAP_NORESERVE: the question is the address space, not the memory.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

namespace {

std::atomic<std::size_t> gKeptFree{0};

std::size_t sumOrMax(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// What the C library's allocator may take beyond the blocks it was asked
// for, at one time: its heap grows by the block and a top pad of 128 KiB,
// and where the heap cannot grow in place it maps a new piece of at least
// 1 MiB. Counted on top of what job threads were promised.
constexpr std::size_t kAllocatorGrowthBytes = std::size_t{2} << 20;
// What a job thread is promised at once, beyond the allocation it asks for:
// its allocations until then pass on a count, without a look at the address
// space.
constexpr std::size_t kJobPromiseBytes = std::size_t{1} << 20;

// Each job thread's promise that it has not yet taken, where others can
// read it. A job thread beyond the slots is promised nothing ahead: each of
// its allocations looks at the address space.
constexpr int kJobSlots = 64;
struct alignas(64) JobSlot {
    std::atomic<bool> used{false};
    std::atomic<std::size_t> promised{0};
};
JobSlot gJobSlots[kJobSlots];

// Plain thread-locals: the allocation functions read them, and a thread-local
// that must be constructed would allocate on first use.
constinit thread_local bool tJobThread = false;
constinit thread_local int tJobSlot = -1;
// What this job thread was promised and has not yet taken (its slot shows
// it, and also what it was allowed and has not yet said it took).
constinit thread_local std::size_t tJobLeft = 0;
// Set while the thread holds the account's lock: an allocation made there
// (a claim's entry) must not look at the account again.
constinit thread_local bool tInAccount = false;

std::size_t promisedToSlots(int except) {
    std::size_t sum = 0;
    for (int i = 0; i < kJobSlots; ++i)
        if (i != except) sum = sumOrMax(sum, gJobSlots[i].promised.load(std::memory_order_acquire));
    return sum;
}

// The room promised to claims and not yet allocated. A check and a claim
// look at the address space under the same lock, so that no two of them
// count the same free room.
struct Account {
    struct Entry {
        std::uint64_t serial;
        std::thread::id owner;
        std::size_t bytes;
    };
    std::mutex lock;
    std::condition_variable claimEnded;
    std::vector<Entry> entries;
    std::uint64_t lastSerial = 0;
    std::size_t waiting = 0;

    std::size_t claimedBy(std::thread::id owner, bool others) const {
        std::size_t sum = 0;
        for (const Entry& e : entries)
            if ((e.owner != owner) == others) sum = sumOrMax(sum, e.bytes);
        return sum;
    }
    // Whether `bytes` fits beside the room kept free, the claims of the
    // owners counted and what the other job threads were promised.
    static bool fits(std::size_t bytes, std::size_t claimed) {
        const std::size_t total = sumOrMax(sumOrMax(sumOrMax(bytes, claimed), gKeptFree.load(std::memory_order_relaxed)),
                                           promisedToSlots(tJobSlot));
        return total != SIZE_MAX && addressSpaceAvailable(total);
    }
    std::size_t claimedByAll() const {
        std::size_t sum = 0;
        for (const Entry& e : entries) sum = sumOrMax(sum, e.bytes);
        return sum;
    }
    Entry* find(std::uint64_t serial) {
        for (Entry& e : entries)
            if (e.serial == serial) return &e;
        return nullptr;
    }
};

Account& account() {
    // Never destroyed: a claim may end on a thread that outlives the
    // statics' destruction at exit.
    static Account* const instance = new Account;
    return *instance;
}

// The account's lock, held by this thread: allocations made meanwhile (a
// claim's entry, the account itself at first use) pass uncounted rather
// than wait for the lock this thread holds.
class AccountHold {
public:
    AccountHold() : was(std::exchange(tInAccount, true)), a(account()), hold(a.lock) {}
    ~AccountHold() {
        hold.unlock();
        tInAccount = was;
    }
    AccountHold(const AccountHold&) = delete;
    AccountHold& operator=(const AccountHold&) = delete;
    Account& books() { return a; }
    std::unique_lock<std::mutex>& lock() { return hold; }

private:
    bool was;
    Account& a;
    std::unique_lock<std::mutex> hold;
};

}  // namespace

void requireAddressSpace(std::size_t bytes) {
    AccountHold hold;
    Account& a = hold.books();
    // This thread's own claims are room its own steps are about to use; the
    // others' are promised elsewhere.
    if (!Account::fits(bytes, a.claimedBy(std::this_thread::get_id(), true))) throw std::bad_alloc();
}

AddressSpaceClaim::AddressSpaceClaim(std::size_t bytes) {
    AccountHold held;
    Account& a = held.books();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex>& hold = held.lock();
    for (;;) {
        if (Account::fits(bytes, sumOrMax(a.claimedBy(self, true), a.claimedBy(self, false)))) break;
        const bool othersHold = a.claimedBy(self, true) > 0;
        const bool ownHeld = std::any_of(a.entries.begin(), a.entries.end(),
                                         [self](const Account::Entry& e) { return e.owner == self; });
        if (!othersHold || ownHeld) throw std::bad_alloc();
        ++a.waiting;
        a.claimEnded.wait(hold);
        --a.waiting;
    }
    // The one allocation: where it fails, nothing was counted.
    a.entries.push_back({a.lastSerial + 1, self, bytes});
    serial_ = ++a.lastSerial;
}

AddressSpaceClaim::AddressSpaceClaim(AddressSpaceClaim&& other) noexcept : serial_(std::exchange(other.serial_, 0)) {}

AddressSpaceClaim& AddressSpaceClaim::operator=(AddressSpaceClaim&& other) noexcept {
    if (this != &other) {
        release();
        serial_ = std::exchange(other.serial_, 0);
    }
    return *this;
}

void AddressSpaceClaim::spend(std::size_t bytes) noexcept {
    if (serial_ == 0) return;
    Account* a = nullptr;
    {
        AccountHold hold;
        a = &hold.books();
        if (Account::Entry* e = a->find(serial_)) e->bytes -= std::min(bytes, e->bytes);
    }
    a->claimEnded.notify_all();
}

void AddressSpaceClaim::release() noexcept {
    if (serial_ == 0) return;
    Account* a = nullptr;
    {
        AccountHold hold;
        a = &hold.books();
        std::erase_if(a->entries, [this](const Account::Entry& e) { return e.serial == serial_; });
    }
    serial_ = 0;
    a->claimEnded.notify_all();
}

std::size_t AddressSpaceClaim::held() const noexcept {
    if (serial_ == 0) return 0;
    AccountHold hold;
    const Account::Entry* e = hold.books().find(serial_);
    return e != nullptr ? e->bytes : 0;
}

std::size_t addressSpaceClaimsWaiting() noexcept {
    AccountHold hold;
    return hold.books().waiting;
}

bool isOutOfMemory(const Error& error) noexcept { return error.code == ErrorCode::AllocationFailed; }

void throwIfOutOfMemory(const Error& error) {
    if (isOutOfMemory(error)) throw std::bad_alloc();
}

Error memoryOr(Error error, std::size_t bytes) {
    if (isOutOfMemory(error) || addressSpaceAvailable(bytes)) return error;
    return Error(ErrorCode::AllocationFailed, "not enough memory to decode: " + error.message);
}

void keepAddressSpaceFree(std::size_t bytes) noexcept { gKeptFree.store(bytes, std::memory_order_relaxed); }

std::size_t addressSpaceKeptFree() noexcept { return gKeptFree.load(std::memory_order_relaxed); }

void markJobThread() noexcept {
    if (tJobThread) return;
    tJobThread = true;
    for (int i = 0; i < kJobSlots; ++i) {
        bool free = false;
        if (gJobSlots[i].used.compare_exchange_strong(free, true)) {
            tJobSlot = i;
            return;
        }
    }
}

bool isJobThread() noexcept { return tJobThread; }

void endJobThread() noexcept {
    if (!tJobThread) return;
    tJobLeft = 0;
    if (tJobSlot >= 0) {
        gJobSlots[tJobSlot].promised.store(0, std::memory_order_release);
        gJobSlots[tJobSlot].used.store(false);
    }
    tJobSlot = -1;
    tJobThread = false;
}

bool jobMayTake(std::size_t bytes) noexcept {
    if (!tJobThread || tInAccount) return true;
    const std::size_t kept = gKeptFree.load(std::memory_order_relaxed);
    if (kept == 0) return true;
    // Taken from the promise; the slot still shows it until jobTook.
    if (tJobSlot >= 0 && bytes <= tJobLeft) {
        tJobLeft -= bytes;
        return true;
    }
    try {
        AccountHold hold;
        const std::size_t others =
            sumOrMax(hold.books().claimedBy(std::this_thread::get_id(), true), promisedToSlots(tJobSlot));
        const std::size_t beside = sumOrMax(sumOrMax(kept, others), kAllocatorGrowthBytes);
        // A promise ahead where there is room for it; else these bytes alone.
        const std::size_t ahead = tJobSlot >= 0 ? kJobPromiseBytes : 0;
        for (const std::size_t promise : {sumOrMax(bytes, ahead), bytes}) {
            const std::size_t total = sumOrMax(beside, promise);
            if (total == SIZE_MAX || !addressSpaceAvailable(total)) continue;
            // Shown in full, these bytes with it, until jobTook.
            if (tJobSlot >= 0) gJobSlots[tJobSlot].promised.store(promise, std::memory_order_release);
            tJobLeft = promise - bytes;
            return true;
        }
        // Nothing is promised any more: what was left could not hold these
        // bytes, and the room is short.
        if (tJobSlot >= 0) gJobSlots[tJobSlot].promised.store(0, std::memory_order_release);
        tJobLeft = 0;
        return false;
    } catch (...) {
        // The lock could not be had: no room is known.
        return false;
    }
}

void jobTook() noexcept {
    if (tJobThread && tJobSlot >= 0) gJobSlots[tJobSlot].promised.store(tJobLeft, std::memory_order_release);
}

bool roomBesideJobs(std::size_t bytes) noexcept {
    if (gKeptFree.load(std::memory_order_relaxed) == 0) return addressSpaceAvailable(bytes);
    try {
        AccountHold hold;
        const std::size_t promised =
            sumOrMax(sumOrMax(hold.books().claimedByAll(), promisedToSlots(-1)), kAllocatorGrowthBytes);
        const std::size_t total = sumOrMax(bytes, promised);
        return total != SIZE_MAX && addressSpaceAvailable(total);
    } catch (...) {
        return false;
    }
}

void useOneMallocArena() noexcept { ::mallopt(M_ARENA_MAX, 1); }

}  // namespace tw6::fmt
