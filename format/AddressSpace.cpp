#include "format/AddressSpace.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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

// Whether the calling thread is a job thread. A plain thread-local: the
// allocation functions read it, and a thread-local that must be constructed
// would allocate on first use.
constinit thread_local bool tJobThread = false;

// Set once a job thread's growth of the heap left less than the room kept
// free in the address space. The room is then what the address space and
// the heap's free blocks hold together, and job threads take from the heap
// only what that leaves beyond the room kept free (gHeapBudget, counted down
// by each block, looked at afresh when it runs out), until the address
// space alone holds the room again.
std::atomic<bool> gHeapShort{false};
std::atomic<std::int64_t> gHeapBudget{0};

// Set while the thread holds the account's lock: an allocation made there
// (a claim's entry) must not look at the account again.
constinit thread_local bool tInAccount = false;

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
    // Whether `bytes` fits beside the room kept free and the claims of the
    // owners counted.
    static bool fits(std::size_t bytes, std::size_t claimed) {
        const std::size_t total = sumOrMax(sumOrMax(bytes, claimed), gKeptFree.load(std::memory_order_relaxed));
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

void keepAddressSpaceFree(std::size_t bytes) noexcept {
    if (bytes != 0) ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
    // The heap's budget was counted against the room kept before.
    gHeapBudget.store(0);
    gKeptFree.store(bytes, std::memory_order_relaxed);
    if (bytes == 0) gHeapShort.store(false);
}

std::size_t addressSpaceKeptFree() noexcept { return gKeptFree.load(std::memory_order_relaxed); }

void markJobThread() noexcept { tJobThread = true; }

bool isJobThread() noexcept { return tJobThread; }

void endJobThread() noexcept { tJobThread = false; }

namespace {

// Whether the room kept free counts for the calling thread now.
bool roomRuleApplies() noexcept {
    return tJobThread && !tInAccount && gKeptFree.load(std::memory_order_relaxed) != 0;
}

// Whether `bytes` leave the room kept free and what other threads claimed,
// with the account held.
bool leavesRoom(Account& a, std::size_t bytes) {
    return Account::fits(bytes, a.claimedBy(std::this_thread::get_id(), true));
}

}  // namespace

JobMapping::JobMapping(std::size_t bytes) noexcept {
    if (!roomRuleApplies()) return;
    // As AccountHold, without its lock's own object: this runs inside the
    // allocation functions.
    wasInAccount_ = std::exchange(tInAccount, true);
    Account& a = account();
    a.lock.lock();
    held_ = true;
    granted_ = leavesRoom(a, bytes);
}

JobMapping::~JobMapping() {
    if (!held_) return;
    account().lock.unlock();
    tInAccount = wasInAccount_;
}

namespace {

// The bytes the address space has free under its limit; none where they
// cannot be read. Read with a buffer on the stack: this runs inside the
// allocation functions.
std::int64_t unmappedBytes() noexcept {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::int64_t>::max() / 4;
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    std::int64_t pages = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) pages = pages * 10 + (*c - '0');
    const std::int64_t mapped = pages * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
    const auto most = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<std::int64_t>::max() / 4));
    return most > mapped ? most - mapped : 0;
}

// What the address space and the heap's free blocks hold beyond the room
// kept free and the claims of other threads; negative where they hold less.
std::int64_t heapRoomBeyondKept(Account& a) noexcept {
    const struct mallinfo2 heap = ::mallinfo2();
    const std::size_t owed = sumOrMax(gKeptFree.load(std::memory_order_relaxed),
                                      a.claimedBy(std::this_thread::get_id(), true));
    const std::int64_t free = unmappedBytes() + static_cast<std::int64_t>(heap.fordblks);
    return owed >= static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max() / 4)
               ? -1
               : free - static_cast<std::int64_t>(owed);
}

}  // namespace

bool jobMayUseHeap(std::size_t bytes) noexcept {
    if (!roomRuleApplies() || !gHeapShort.load(std::memory_order_acquire)) return true;
    const auto charge = static_cast<std::int64_t>(std::min<std::size_t>(bytes, SIZE_MAX / 4));
    if (gHeapBudget.fetch_sub(charge) >= charge) return true;
    try {
        AccountHold hold;
        if (leavesRoom(hold.books(), 0)) {
            gHeapShort.store(false, std::memory_order_release);
            return true;
        }
        const std::int64_t beyond = heapRoomBeyondKept(hold.books());
        gHeapBudget.store(beyond >= charge ? beyond - charge : 0);
        return beyond >= charge;
    } catch (...) {
        return false;
    }
}

std::uintptr_t heapEnd() noexcept { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); }

bool jobHeapLeftRoom(std::uintptr_t before) noexcept {
    // While the heap is short, its growth was counted in the budget.
    if (!roomRuleApplies() || heapEnd() <= before || gHeapShort.load(std::memory_order_acquire)) return true;
    try {
        AccountHold hold;
        if (leavesRoom(hold.books(), 0)) return true;
        // The block stays where the heap's free blocks make up the room.
        const std::int64_t beyond = heapRoomBeyondKept(hold.books());
        gHeapBudget.store(beyond > 0 ? beyond : 0);
        gHeapShort.store(true, std::memory_order_release);
        return beyond >= 0;
    } catch (...) {
        gHeapShort.store(true, std::memory_order_release);
        return false;
    }
}

bool roomBesideJobs(std::size_t bytes) noexcept {
    if (gKeptFree.load(std::memory_order_relaxed) == 0) return addressSpaceAvailable(bytes);
    try {
        AccountHold hold;
        const std::size_t total = sumOrMax(bytes, hold.books().claimedByAll());
        return total != SIZE_MAX && addressSpaceAvailable(total);
    } catch (...) {
        return false;
    }
}

void useOneMallocArena() noexcept { ::mallopt(M_ARENA_MAX, 1); }

}  // namespace tw6::fmt
