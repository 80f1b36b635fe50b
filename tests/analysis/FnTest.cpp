#include "analysis/Fn.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "format/Result.h"

namespace {

using tw6::fn::Fn;

// Counts live instances and keeps a call counter of its own, so that copies
// can be told apart.
struct Counter {
    static inline int live = 0;
    int calls = 0;
    Counter() { ++live; }
    Counter(const Counter& o) : calls(o.calls) { ++live; }
    ~Counter() { --live; }
    int operator()(int step) { return calls += step; }
};

struct ThrowsOnCopy {
    static inline int live = 0;
    ThrowsOnCopy() { ++live; }
    ThrowsOnCopy(ThrowsOnCopy&&) noexcept { ++live; }
    ThrowsOnCopy(const ThrowsOnCopy&) { throw std::runtime_error("no copy"); }
    ~ThrowsOnCopy() { --live; }
    int operator()(int) const { return 1; }
};

TEST(Fn, CopiesAreIndependentHeapCopies) {
    Counter::live = 0;
    {
        Fn<int(int)> a = Counter{};
        EXPECT_EQ(Counter::live, 1);  // only the heap copy remains
        EXPECT_EQ(a(1), 1);
        auto b = std::make_unique<Fn<int(int)>>(a);
        EXPECT_EQ(Counter::live, 2);
        EXPECT_EQ((*b)(10), 11);  // the copy carried the state over...
        EXPECT_EQ(a(1), 2);       // ...and went its own way from there
        b.reset();
        EXPECT_EQ(Counter::live, 1);
        EXPECT_EQ(a(1), 3);  // destroying the copy leaves the original callable

        Fn<int(int)> c;
        c = a;  // copy assignment
        EXPECT_EQ(c(0), 3);
        EXPECT_EQ(Counter::live, 2);
        c = a;  // over a held callable: the old one is destroyed
        EXPECT_EQ(Counter::live, 2);
    }
    EXPECT_EQ(Counter::live, 0);
}

TEST(Fn, EmptyResetAndMove) {
    Fn<int(int)> empty;
    EXPECT_FALSE(empty);
    empty.reset();  // nothing to destroy
    Fn<int(int)> emptyCopy = empty;
    EXPECT_FALSE(emptyCopy);

    Counter::live = 0;
    Fn<int(int)> a = Counter{};
    Fn<int(int)> b = std::move(a);
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    EXPECT_TRUE(b);
    EXPECT_EQ(Counter::live, 1);
    b.reset();
    EXPECT_FALSE(b);
    EXPECT_EQ(Counter::live, 0);
    b.reset();  // twice is fine
}

TEST(Fn, ThrowingCopyKeepsNothing) {
    ThrowsOnCopy::live = 0;
    Fn<int(int)> a = [] { return ThrowsOnCopy{}; }();  // built from a temporary: moved, not copied
    ASSERT_EQ(ThrowsOnCopy::live, 1);
    EXPECT_THROW({ Fn<int(int)> b(a); }, std::runtime_error);
    EXPECT_EQ(ThrowsOnCopy::live, 1);
    Fn<int(int)> c = Counter{};
    EXPECT_THROW(c = a, std::runtime_error);
    EXPECT_TRUE(c);  // the target keeps what it held
    EXPECT_EQ(c(5), 5);
    EXPECT_EQ(a(0), 1);
}

TEST(Fn, ForwardsArgumentsAsRvalues) {
    Fn<int(std::unique_ptr<int>, std::string&)> f = [](std::unique_ptr<int> p, std::string& out) {
        out = std::to_string(*p);
        return *p * 2;
    };
    std::string out;
    EXPECT_EQ(f(std::make_unique<int>(21), out), 42);
    EXPECT_EQ(out, "21");
}

TEST(Fn, ServesInsideStdFunctionWithAResult) {
    using R = tw6::fmt::Result<int>;
    int base = 100;
    Fn<R(std::size_t)> reader = [&base](std::size_t row) { return R::success(base + static_cast<int>(row)); };
    std::function<R(std::size_t)> wrapped = reader;
    base = 200;
    auto got = wrapped(5);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), 205);
}

}  // namespace
