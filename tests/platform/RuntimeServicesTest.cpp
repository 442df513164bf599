// Ticks, random numbers, critical sections and components.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/Mutex.h"
#include "platform/Random.h"

namespace vrel {
namespace {

// These tests check the small runtime services: tick counters, random numbers, a re-entrant lock
// and component ownership. Where timing or a fresh seed makes the result vary, they assert bounds;
// where a seed is fixed, they compare exact sequences. The ownership tests use Probe, which counts
// insertions and destructions, to follow a component as it changes owner, dies early or dies with
// its owner.
TEST(ClockTicks, SleepAdvancesTheMonotonicCounter) {
    const std::uint64_t before = GetTickCount64();
    Sleep(25);
    const std::uint64_t after = GetTickCount64();
    // There is only a lower bound because a sleep may last longer than asked on a busy machine.
    EXPECT_GE(after - before, 25u);
    // The 32-bit counter is the low half of the 64-bit one.
    const std::uint32_t low = GetTickCount();
    // Unsigned 32-bit subtraction stays right when the low half wraps between the two reads: from
    // 0xFFFFFFF0 to 5 gives 21. The 1000 leaves room for a delay between the calls.
    EXPECT_LE(static_cast<std::uint32_t>(low - static_cast<std::uint32_t>(after)), 1000u);
}

TEST(RandomSource, SeedsRangesAndTheSharedGenerator) {
    TRandom a(42);
    TRandom b(42);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a.Random(1000), b.Random(1000));
    a.SetSeed(7);
    b.SetSeed(7);
    EXPECT_DOUBLE_EQ(a.Random(), b.Random());

    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int r = a.Random(10);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        seen.insert(r);
        const int range = a.RandomRange(5, 2);  // reversed bounds: 2..4
        ASSERT_GE(range, 2);
        ASSERT_LT(range, 5);
        const double f = a.Random();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
    // With 2000 draws over ten values a missing one is practically impossible, and the fixed seed
    // makes the draws repeat on each run.
    EXPECT_EQ(seen.size(), 10u);  // every value turns up
    // A range of zero or less gives 0, and equal bounds give the bound itself, so callers need no
    // check for an empty range.
    EXPECT_EQ(a.Random(0), 0);
    EXPECT_EQ(a.Random(-3), 0);
    EXPECT_EQ(a.RandomRange(4, 4), 4);

    Randomize();
    const int shared = Random(0x7FFFFFFF);
    EXPECT_GE(shared, 0);
    const int ranged = RandomRange(-3, 3);
    EXPECT_GE(ranged, -3);
    EXPECT_LT(ranged, 3);
}

TEST(CriticalSection, ReentersAndSerialisesThreads) {
    TCriticalSection section;
    {
        TCriticalSectionGuard outer(section);
        TCriticalSectionGuard inner(section);  // the same thread may enter again
    }
    // A successful TryEnter owns the section and needs its own Leave; without it the threads below
    // would wait for ever.
    EXPECT_TRUE(section.TryEnter());
    section.Leave();

    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads times 20000 rounds make 80000. Without the guard, increments could
            // overlap and some would be lost.
            for (int i = 0; i < 20000; ++i) {
                TCriticalSectionGuard guard(section);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

// A component that records notifications and clears its link when told.
class Probe : public TComponent {
public:
    // The counter is not owned and must outlive the probe; null means its destruction is not
    // counted.
    explicit Probe(TComponent* owner = nullptr, int* destroyed = nullptr) : TComponent(owner), destroyed_(destroyed) {}
    ~Probe() override {
        if (destroyed_) ++*destroyed_;
    }
    TComponent* link = nullptr;
    int inserted = 0;

protected:
    void Notification(TComponent* component, TOperation operation) override {
        if (operation == opInsert) ++inserted;
        // The component may be in the middle of its destruction here, so its address is compared
        // and never followed.
        if (operation == opRemove && component == link) link = nullptr;
    }

private:
    int* destroyed_;
};

TEST(ComponentOwnership, OwnerDestroysWhatItStillOwns) {
    int destroyed = 0;
    auto owner = std::make_unique<Probe>();
    auto* first = new Probe(owner.get(), &destroyed);
    auto* second = new Probe(owner.get(), &destroyed);
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->inserted, 2);
    EXPECT_EQ(first->Owner(), owner.get());
    EXPECT_EQ(owner->Components(1), second);
    EXPECT_THROW(owner->Components(2), EListError);

    // The destructor must take the component off the owner's list, or owner.reset() below would
    // delete it a second time.
    delete first;  // leaves its owner's list
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(owner->ComponentCount(), 1);

    Probe other;
    other.InsertComponent(second);  // moves to another owner
    EXPECT_EQ(owner->ComponentCount(), 0);
    other.RemoveComponent(second);
    owner->InsertComponent(second);
    // The count reaches 2 through first and second alone: the owner was made without a counter, so
    // its own destruction does not show.
    owner.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(ComponentOwnership, FreeNotificationClearsLinks) {
    Probe holder;
    {
        Probe linked;
        holder.link = &linked;
        // The two probes have no owner in common; this registration alone makes linked's
        // destructor notify holder.
        linked.FreeNotification(&holder);
    }
    EXPECT_EQ(holder.link, nullptr);

    // Once the link is removed the holder is not told any more.
    Probe keeper;
    {
        Probe linked;
        keeper.link = &linked;
        linked.FreeNotification(&keeper);
        linked.RemoveFreeNotification(&keeper);
    }
    // A link that is still set proves no notification came. It holds the address of a destroyed
    // object, so it is only compared with null.
    EXPECT_NE(keeper.link, nullptr);
}

}  // namespace
}  // namespace vrel
