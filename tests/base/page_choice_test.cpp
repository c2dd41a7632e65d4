// The choice between huge and small pages for new slabs, driven by made-up
// fill times: huge pages while they come fast, the cheaper kind once they
// do not, the other kind tried again at growing intervals, and a change
// back followed.
#include "base/page_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr double SLAB = 2.0 * 1024 * 1024;

// Seconds per GB as seconds for one slab.
double slab_seconds(double per_gb)
{
    return per_gb * 1e-9 * SLAB;
}

// Maps n slabs whose fill costs the given seconds per GB for each kind and
// returns the kinds taken, 'H' or 's' per slab.
std::string run(PAGE_choice &choice, int n, double huge_per_gb, double small_per_gb)
{
    std::string kinds;
    for (int i = 0; i < n; ++i) {
        bool huge = choice.next_is_huge();
        kinds += huge ? 'H' : 's';
        choice.record(huge, slab_seconds(huge ? huge_per_gb : small_per_gb), SLAB);
    }
    return kinds;
}

TEST(PageChoice, FastHugePagesAreTakenWithoutTryingSmallOnes)
{
    PAGE_choice choice;
    EXPECT_TRUE(choice.prefers_huge());
    EXPECT_EQ(run(choice, 200, 0.05, 0.4), std::string(200, 'H'));
    EXPECT_TRUE(choice.prefers_huge());
}

TEST(PageChoice, SlowHugePagesGiveWayAndAreTriedAgainAtLongerIntervals)
{
    PAGE_choice choice;
    std::string kinds = run(choice, 2000, 3.0, 0.4);
    // The first slab finds huge pages slow; small ones are measured next.
    EXPECT_EQ(kinds.substr(0, 2), "Hs");
    EXPECT_FALSE(choice.prefers_huge());
    // From then on one huge slab per interval, each interval twice the last
    // one, up to the longest.
    std::vector<size_t> tries;
    for (size_t i = 1; i < kinds.size(); ++i)
        if (kinds[i] == 'H') tries.push_back(i);
    ASSERT_GE(tries.size(), 7u) << kinds;
    size_t expected = PAGE_choice::PROBE_INTERVAL, previous = 1;
    for (size_t at : tries) {
        EXPECT_EQ(at - previous, expected) << kinds;
        previous = at;
        expected = std::min<size_t>(2 * expected, PAGE_choice::PROBE_INTERVAL_MOST);
    }
}

// Huge pages that are partly backed and partly not: one slow slab among
// fast ones hands over to small pages, and the first fast try takes huge
// pages back at once, with the tries again at the shortest interval.
TEST(PageChoice, OneFastHugeSlabTakesHugePagesBack)
{
    PAGE_choice choice;
    run(choice, 30, 0.02, 0.4);
    EXPECT_EQ(run(choice, 1, 2.5, 0.4), "H");
    EXPECT_FALSE(choice.prefers_huge());
    // Small pages are measured first, then tried against.
    std::string kinds = run(choice, 1 + PAGE_choice::PROBE_INTERVAL, 0.02, 0.4);
    EXPECT_EQ(kinds, std::string(PAGE_choice::PROBE_INTERVAL, 's') + "H");
    EXPECT_TRUE(choice.prefers_huge());
    EXPECT_EQ(run(choice, 20, 0.02, 0.4), std::string(20, 'H'));
    // Slow again: the next try comes after the shortest interval.
    run(choice, 1, 2.5, 0.4);
    kinds = run(choice, PAGE_choice::PROBE_INTERVAL, 2.5, 0.4);
    EXPECT_EQ(kinds, std::string(PAGE_choice::PROBE_INTERVAL - 1, 's') + "H");
}

TEST(PageChoice, FollowsTheSystemWhenHugePagesComeFastAgain)
{
    PAGE_choice choice;
    run(choice, 40, 3.0, 0.4);
    ASSERT_FALSE(choice.prefers_huge());
    std::string kinds = run(choice, 16 * 8, 0.05, 0.4);
    EXPECT_TRUE(choice.prefers_huge());
    // Once back below the fast mark, only huge slabs.
    size_t last_small = kinds.rfind('s');
    EXPECT_EQ(run(choice, 50, 0.05, 0.4), std::string(50, 'H'));
    EXPECT_LT(last_small, kinds.size() - 16) << kinds;
    // And away again when they turn slow.
    run(choice, 40, 3.0, 0.4);
    EXPECT_FALSE(choice.prefers_huge());
}

// Huge pages keep the benefit of the doubt up to HUGE_BIAS times the cost
// of small ones, for the translation misses they save.
TEST(PageChoice, HugePagesWinUpToTheirBias)
{
    struct Case {
        double huge, small;
        bool huge_favoured;
    };
    const std::vector<Case> cases = {
        {0.29, 0.10, true},  // below the fast mark, whatever small ones cost
        {0.60, 0.41, true},  // 1.46 times
        {0.60, 0.39, false}, // 1.54 times
        {2.00, 3.00, true},  // slow, but small ones are slower
    };
    for (const Case &c : cases) {
        PAGE_choice choice;
        run(choice, 64, c.huge, c.small);
        EXPECT_EQ(choice.prefers_huge(), c.huge_favoured) << c.huge << " vs " << c.small;
    }
}

} // namespace
