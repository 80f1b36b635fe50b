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

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tw6::fmt {

namespace {

// Address space, readable and writable and never touched, so that it costs
// no memory: the mapping that tells whether room is there, and the room a
// call is given. MAP_NORESERVE: the question is the address space (or,
// under the strict overcommit setting, which ignores it, the memory
// committed); null where it cannot be had.
void* mapUntouched(std::size_t bytes) noexcept {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

bool addressSpaceAvailable(std::size_t bytes) noexcept {
    void* p = mapUntouched(bytes);
    if (p == nullptr) return false;
    ::munmap(p, bytes);
    return true;
}

namespace {

// The system's overcommit setting, read once: 0 and 1 refuse no mapping
// made with MAP_NORESERVE, 2 counts every writable one. -1: not yet read.
constinit std::atomic<int> gOvercommit{-1};

int overcommitSetting() noexcept {
    int setting = gOvercommit.load(std::memory_order_relaxed);
    if (setting >= 0) return setting;
    // Unreadable: taken as the strict setting, where room can run short.
    setting = 2;
    const int fd = ::open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char digit = 0;
        if (::read(fd, &digit, 1) == 1 && digit >= '0' && digit <= '2') setting = digit - '0';
        ::close(fd);
    }
    gOvercommit.store(setting, std::memory_order_relaxed);
    return setting;
}

}  // namespace

bool addressSpaceCanRunShort() noexcept {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return true;
    return overcommitSetting() == 2;
}

namespace {

std::atomic<std::size_t> gKeptFree{0};

// Whether the calling thread is a job thread. A plain thread-local: the
// allocation functions read it, and a thread-local that must be constructed
// would allocate on first use.
constinit thread_local bool tJobThread = false;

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
    // What `bytes` takes with the claims counted and the room kept free;
    // SIZE_MAX where that is too much to count.
    static std::size_t needed(std::size_t bytes, std::size_t claimed) {
        return sumOrMax(sumOrMax(bytes, claimed), gKeptFree.load(std::memory_order_relaxed));
    }
    static bool fits(std::size_t bytes, std::size_t claimed) {
        const std::size_t total = needed(bytes, claimed);
        return total != SIZE_MAX && addressSpaceAvailable(total);
    }
    // As fits, where the first `bytes` (whole pages) of the mapping that
    // found the room stay mapped and are returned, else null: the check and
    // the room it finds are one mapping, not two.
    static void* fitsMapped(std::size_t bytes, std::size_t claimed) {
        const std::size_t total = needed(bytes, claimed);
        void* p = total == SIZE_MAX ? nullptr : mapUntouched(total);
        if (p != nullptr && total > bytes) ::munmap(static_cast<char*>(p) + bytes, total - bytes);
        return p;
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

void* requireAddressSpaceMapped(std::size_t bytes) {
    AccountHold hold;
    void* room = Account::fitsMapped(bytes, hold.books().claimedBy(std::this_thread::get_id(), true));
    if (room == nullptr) throw std::bad_alloc();
    return room;
}

AddressSpaceClaim::AddressSpaceClaim(std::size_t bytes) { take(bytes, false); }

AddressSpaceClaim AddressSpaceClaim::mapped(std::size_t bytes, void*& room) {
    AddressSpaceClaim claim;
    room = claim.take(bytes, true);
    return claim;
}

void* AddressSpaceClaim::take(std::size_t bytes, bool map) {
    AccountHold held;
    Account& a = held.books();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex>& hold = held.lock();
    void* room = nullptr;
    for (;;) {
        const std::size_t claimed = sumOrMax(a.claimedBy(self, true), a.claimedBy(self, false));
        if (map ? (room = Account::fitsMapped(bytes, claimed)) != nullptr : Account::fits(bytes, claimed)) break;
        // Another thread's claim, even one whose room is all in use by now
        // (memory held for a call), ends soon and gives its room back.
        const bool othersHold = std::any_of(a.entries.begin(), a.entries.end(),
                                            [self](const Account::Entry& e) { return e.owner != self; });
        const bool ownHeld = std::any_of(a.entries.begin(), a.entries.end(),
                                         [self](const Account::Entry& e) { return e.owner == self; });
        if (!othersHold || ownHeld) throw std::bad_alloc();
        ++a.waiting;
        a.claimEnded.wait(hold);
        --a.waiting;
    }
    // The one allocation: where it fails, nothing was counted or kept.
    try {
        // A room mapped now is spent at once: the address space shows it.
        a.entries.push_back({a.lastSerial + 1, self, map ? 0 : bytes});
    } catch (...) {
        if (room != nullptr) ::munmap(room, bytes);
        throw;
    }
    serial_ = ++a.lastSerial;
    return room;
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
    gKeptFree.store(bytes, std::memory_order_relaxed);
}

std::size_t addressSpaceKeptFree() noexcept { return gKeptFree.load(std::memory_order_relaxed); }

void markJobThread() noexcept { tJobThread = true; }

bool isJobThread() noexcept { return tJobThread; }

void endJobThread() noexcept { tJobThread = false; }

namespace {

// Whether the room kept free counts for the calling thread now, or for a
// mapping it makes for a job.
bool roomRuleApplies(bool forJob = false) noexcept {
    return (tJobThread || forJob) && !tInAccount && gKeptFree.load(std::memory_order_relaxed) != 0;
}

// Whether `bytes` leave the room kept free and what other threads claimed,
// with the account held.
bool leavesRoom(Account& a, std::size_t bytes) {
    return Account::fits(bytes, a.claimedBy(std::this_thread::get_id(), true));
}

}  // namespace

JobMapping::JobMapping(std::size_t bytes, MappingFor whose) noexcept {
    if (!roomRuleApplies(whose == MappingFor::Job)) return;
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

std::uintptr_t heapEnd() noexcept { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); }

bool jobHeapLeftRoom(std::uintptr_t before) noexcept {
    if (!roomRuleApplies() || heapEnd() <= before) return true;
    try {
        AccountHold hold;
        return leavesRoom(hold.books(), 0);
    } catch (...) {
        return false;
    }
}

void giveBackHeapGrowth() noexcept { ::malloc_trim(0); }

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
