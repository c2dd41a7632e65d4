// The typed list: front insertion, removal, merging, positions, indexing,
// the stable bubble sort and node swapping.
#include "internal.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A tagged record stand-in: the type tag and index every entry begins with.
struct Entry {
    // All entries start with the same tag, because a list that isn't empty refuses an entry with a
    // different one.
    int32_t type = VECTOR_TYPE;
    // Doubles as the sort key in the ordering tests, where it is compared as unsigned.
    int32_t index = 0;
};

// Fails the test unless the list's links are consistent both ways; returns
// the entries first to last.
std::vector<void *> entries_of(DLLIST *list)
{
    std::vector<void *> out;
    const DLLIST *previous = nullptr;
    for (DLLIST *node = list; node != nullptr; node = node->next) {
        // previous starts as null, so the first pass also demands that the head has no
        // predecessor; a list whose head moved without its prev being cleared fails here. The
        // check isn't fatal, so the walk still returns what the next links reach.
        EXPECT_EQ(node->prev, previous) << "broken prev link at position " << out.size();
        out.push_back(node->entry);
        previous = node;
    }
    return out;
}

// Builds a list holding the entries in the given order, first to last.
DLLIST *list_of(const std::vector<Entry *> &entries)
{
    DLLIST *list = nullptr;
    // Adding puts an entry at the front, so the entries go in backwards: for {a, b, c} the calls
    // add c, b, then a. No entries leave the list null, which is the empty list.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) list = DLLIST_add_entry(list, *it);
    return list;
}

// Vectors of different pointer types can't be compared, so the expected entries are converted to
// the type that entries_of returns.
std::vector<void *> as_void(const std::vector<Entry *> &entries)
{
    return std::vector<void *>(entries.begin(), entries.end());
}

// A fixture of five distinct entries a..e.
class ListTest : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so an index written in one test doesn't
    // reach another.
    Entry a, b, c, d, e;
};
// The fatal-path cases run in their own suite, as death tests.
using ListDeathTest = ListTest;

TEST_F(ListTest, AddingPutsNewestFirstAndRetrievesByPosition)
{
    DLLIST *list = nullptr;
    list = DLLIST_add_entry(list, &a);
    list = DLLIST_add_entry(list, &b);
    list = DLLIST_add_entry(list, &c);
    EXPECT_EQ(entries_of(list), as_void({&c, &b, &a}));
    EXPECT_EQ(DLLIST_length(list), 3);

    struct Case {
        int32_t position;
        void *expected;
    };
    // Three entries make 0 to 2 the valid positions. Position 3 is the first one past the end, and
    // negative positions must give null rather than count from the back.
    for (const Case &test : {Case{0, &c}, Case{1, &b}, Case{2, &a}, Case{3, nullptr}, Case{-1, nullptr},
                             Case{INT32_MIN, nullptr}, Case{INT32_MAX, nullptr}}) {
        EXPECT_EQ(DLLIST_retrieve_nth_entry(list, test.position), test.expected) << "position " << test.position;
    }
    EXPECT_EQ(DLLIST_retrieve_nth_entry(nullptr, 0), nullptr);
    EXPECT_EQ(DLLIST_destroy(list), nullptr);
}

TEST_F(ListDeathTest, EmptyListAcceptsAnyTagThenOnlyThatTag)
{
    POLYGON polygon{};
    polygon.type = POLYGON_TYPE;
    VERTEX vertex{};
    vertex.type = VERTEX_TYPE;
    DLLIST *list = DLLIST_add_entry(nullptr, &vertex);
    EXPECT_EQ(list->entry, &vertex);
    DLLIST_destroy(list);

    // The earlier list took a vertex and this one takes a polygon: an empty list sets no tag, and
    // the first entry decides what may follow.
    list = DLLIST_add_entry(nullptr, &polygon);
    EXPECT_FATAL(DLLIST_add_entry(list, &vertex), "DLLIST_add_entry: incompatible types 3");
    // The expected text names DLLIST_add_entry although the call is to the unique variant, so both
    // must report a bad entry in the same words.
    EXPECT_FATAL(DLLIST_add_unique_entry(list, &vertex), "DLLIST_add_entry: incompatible types 3");
    EXPECT_FATAL(DLLIST_add_entry(list, nullptr), "DLLIST_add_entry: null data pointer!");
    EXPECT_FATAL(DLLIST_add_entry(nullptr, nullptr), "DLLIST_add_entry: null data pointer!");
    EXPECT_FATAL(DLLIST_add_unique_entry(list, nullptr), "DLLIST_add_entry: null data pointer!");
    DLLIST_destroy(list);
}

TEST_F(ListTest, AddUniqueSkipsAnEntryAlreadyHeld)
{
    DLLIST *list = list_of({&a, &b, &c});
    // The entry is held last here and first in the next call, so the search must cover the whole
    // list. Getting the same head back shows that no node was put in front.
    EXPECT_EQ(DLLIST_add_unique_entry(list, &c), list);
    EXPECT_EQ(DLLIST_add_unique_entry(list, &a), list);
    EXPECT_EQ(DLLIST_length(list), 3);

    // Identity is the address: an equal-looking record is a new entry.
    Entry twin = a;
    list = DLLIST_add_unique_entry(list, &twin);
    EXPECT_EQ(entries_of(list), as_void({&twin, &a, &b, &c}));
    DLLIST_destroy(list);
}

TEST_F(ListTest, RemoveEntryUnhooksTheFirstOccurrence)
{
    struct Case {
        const char *name;
        std::vector<Entry *> before;
        Entry *removed;
        std::vector<Entry *> after;
    };
    const std::vector<Case> cases = {
        {"first", {&a, &b, &c}, &a, {&b, &c}},
        {"middle", {&a, &b, &c}, &b, {&a, &c}},
        {"last", {&a, &b, &c}, &c, {&a, &b}},
        {"only", {&a}, &a, {}},
        {"first of two occurrences", {&b, &a, &c, &a}, &a, {&b, &c, &a}},
        {"absent", {&a, &b}, &d, {&a, &b}},
        {"empty list", {}, &a, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        DLLIST *list = list_of(test.before);
        std::string printed;
        // The result is assigned inside the lambda because removing the first entry changes the
        // head; keeping the old pointer would leave the list starting at a node no longer in it.
        printed = capture_stdout([&] { list = DLLIST_remove_entry(list, test.removed); });
        EXPECT_EQ(printed, ""); // "not found" goes to the silent trace hook only
        EXPECT_EQ(entries_of(list), as_void(test.after));
        DLLIST_destroy(list);
    }
}

TEST_F(ListTest, RemoveNodeMatchesRemoveEntryAtEveryPosition)
{
    // Entry a is held at positions 0 and 2, which is where removing by node and removing by entry
    // part ways.
    const std::vector<Entry *> held = {&a, &b, &a, &c, &d};
    for (size_t position = 0; position < held.size(); ++position) {
        SCOPED_TRACE(position);
        // Each removal alters its list, so both ways get their own copy, rebuilt for each
        // position. The node must be looked up in by_node, as the two lists share entries but not
        // nodes.
        DLLIST *by_entry = list_of(held);
        DLLIST *by_node = list_of(held);
        DLLIST *node = by_node;
        for (size_t step = 0; step < position; ++step) node = node->next;
        by_node = DLLIST_remove_node(by_node, node);
        // remove_node takes exactly the node given, even a second occurrence.
        std::vector<Entry *> expected = held;
        expected.erase(expected.begin() + static_cast<long>(position));
        EXPECT_EQ(entries_of(by_node), as_void(expected));
        // At position 2 the results rightly differ: removing the node leaves a, b, c, d, while
        // removing entry a takes the first occurrence and leaves b, a, c, d.
        if (position != 2) { // position 2 is the second occurrence of a
            by_entry = DLLIST_remove_entry(by_entry, held[position]);
            EXPECT_EQ(entries_of(by_node), entries_of(by_entry));
        }
        DLLIST_destroy(by_entry);
        DLLIST_destroy(by_node);
    }
    DLLIST *single = list_of({&a});
    EXPECT_EQ(DLLIST_remove_node(single, single), nullptr);
    single = list_of({&a});
    // A null node removes nothing and the head comes back as it was.
    EXPECT_EQ(DLLIST_remove_node(single, nullptr), single);
    DLLIST_destroy(single);
}

TEST_F(ListTest, MergeMovesTheSourceReversedToTheFront)
{
    struct Case {
        const char *name;
        std::vector<Entry *> target, source, merged;
    };
    // The source entries go to the front one after another, which reverses them: c, d, e onto a, b
    // gives c a b, then d c a b, then e d c a b. The shared entry case shows that merging keeps
    // duplicates, unlike adding with the unique variant.
    const std::vector<Case> cases = {
        {"both filled", {&a, &b}, {&c, &d, &e}, {&e, &d, &c, &a, &b}},
        {"empty target", {}, {&a, &b}, {&b, &a}},
        {"empty source", {&a, &b}, {}, {&a, &b}},
        {"both empty", {}, {}, {}},
        {"shared entry", {&a}, {&a}, {&a, &a}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The source is used up by the merge, so only the merged list is destroyed afterwards.
        DLLIST *merged = DLLIST_merge_list(list_of(test.target), list_of(test.source));
        EXPECT_EQ(entries_of(merged), as_void(test.merged));
        DLLIST_destroy(merged);
    }
}

TEST_F(ListDeathTest, MergeRefusesAListIntoItselfAndMixedTags)
{
    DLLIST *list = list_of({&a, &b});
    EXPECT_FATAL(DLLIST_merge_list(list, list), "DLLIST_merge_list: cannot merge a list into itself!");
    POLYGON polygon{};
    polygon.type = POLYGON_TYPE;
    DLLIST *polygons = DLLIST_add_entry(nullptr, &polygon);
    // Merging is held to the same tag rule as adding, and reports a mismatch with the message of
    // DLLIST_add_entry.
    EXPECT_FATAL(DLLIST_merge_list(list, polygons), "DLLIST_add_entry: incompatible types 2");
    DLLIST_destroy(polygons);
    DLLIST_destroy(list);
}

TEST_F(ListTest, IndexListNumbersEntriesInListOrder)
{
    // A starting value other than 0, 1 or 2 makes each number checked below proof of a write; with
    // the default 0, the check on c would pass even if nothing was stored.
    a.index = b.index = c.index = 77;
    DLLIST *list = list_of({&c, &b, &a});
    EXPECT_EQ(DLLIST_index_list(list), 3);
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(a.index, 2);
    EXPECT_EQ(c.type, VECTOR_TYPE); // only the index field is written
    DLLIST_destroy(list);
}

TEST_F(ListTest, EmptyListOperations)
{
    EXPECT_EQ(DLLIST_length(nullptr), 0);
    EXPECT_EQ(DLLIST_index_list(nullptr), 0);
    EXPECT_EQ(DLLIST_destroy(nullptr), nullptr);
    // Ordering must cope with having no first node to start from, even in a valid direction.
    EXPECT_EQ(DLLIST_order(nullptr, 1), nullptr);
}

TEST_F(ListTest, DestroyFreesNodesButNotEntries)
{
    a.index = 5;
    // Holding a twice means that a destroy which also freed entries would free the same address
    // twice. These entries are members of the fixture, so freeing them even once would be an
    // error.
    DLLIST *list = list_of({&a, &b, &a});
    EXPECT_EQ(DLLIST_destroy(list), nullptr);
    // The entries are untouched (and the sanitizer build sees no entry freed).
    EXPECT_EQ(a.type, VECTOR_TYPE);
    EXPECT_EQ(a.index, 5);
}

TEST_F(ListTest, SwapNodesExchangesNeighboursInEitherArgumentOrder)
{
    struct Case {
        const char *name;
        int first;  // position of the first argument
        int second; // position of the second argument
        std::vector<Entry *> after;
    };
    const std::vector<Case> cases = {
        {"head pair", 0, 1, {&b, &a, &c, &d}},
        {"middle pair", 1, 2, {&a, &c, &b, &d}},
        {"tail pair", 2, 3, {&a, &b, &d, &c}},
        {"predecessor given second", 2, 1, {&a, &c, &b, &d}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        DLLIST *list = list_of({&a, &b, &c, &d});
        std::vector<DLLIST *> nodes;
        // The nodes are collected before the swap because it changes what each position holds; the
        // expected result is worked out from the old positions.
        for (DLLIST *node = list; node != nullptr; node = node->next) nodes.push_back(node);
        DLLIST *p = nodes[static_cast<size_t>(test.first)];
        DLLIST *q = nodes[static_cast<size_t>(test.second)];
        // Whichever argument stood second must come first after the swap. For positions 2 and 1
        // that is p, the node from position 2.
        DLLIST *later = test.first < test.second ? q : p;
        // The return value is the front of the pair, not the head of the list. Swapping the head
        // pair leaves list pointing at the second node, so the head is found again through the
        // prev links before the entries are compared.
        EXPECT_EQ(DLLIST_swap_nodes(p, q), later); // the node that now comes first of the pair
        while (list->prev != nullptr) list = list->prev;
        EXPECT_EQ(entries_of(list), as_void(test.after));
        DLLIST_destroy(list);
    }
}

TEST_F(ListDeathTest, SwapNodesWithNullOrNonNeighbours)
{
    DLLIST *list = list_of({&a, &b, &c});
    // When either argument is null, the second one is returned: (null, list) gives list and (list,
    // null) gives null. The list stays as it was in both cases.
    EXPECT_EQ(DLLIST_swap_nodes(nullptr, list), list);
    EXPECT_EQ(DLLIST_swap_nodes(list, nullptr), nullptr);
    EXPECT_EQ(entries_of(list), as_void({&a, &b, &c}));
    // The first and third nodes have one between them, and the next call passes a node with
    // itself; neither pair is adjacent, so both must be refused.
    EXPECT_FATAL(DLLIST_swap_nodes(list, list->next->next), "DLLIST_swap_nodes: nodes are not neighbours!");
    EXPECT_FATAL(DLLIST_swap_nodes(list, list), "DLLIST_swap_nodes: nodes are not neighbours!");
    DLLIST_destroy(list);
}

// ---- ordering -----------------------------------------------------------------

// Builds entries with the given keys, orders them and returns the keys in
// the resulting order, checking the links on the way.
std::vector<int32_t> ordered_keys(const std::vector<int32_t> &keys, int32_t direction)
{
    // The vector gets its full size up front, since the list keeps the addresses of its elements
    // and growing it later could move them.
    std::vector<Entry> records(keys.size());
    std::vector<Entry *> pointers;
    for (size_t i = 0; i < keys.size(); ++i) {
        records[i].index = keys[i];
        pointers.push_back(&records[i]);
    }
    // Ordering may put another node first, so the returned head replaces the one passed in.
    DLLIST *list = DLLIST_order(list_of(pointers), direction);
    std::vector<int32_t> out;
    for (void *entry : entries_of(list)) out.push_back(static_cast<Entry *>(entry)->index);
    DLLIST_destroy(list);
    return out;
}

TEST(ListOrder, SortsByUnsignedIndexInEitherDirection)
{
    struct Case {
        const char *name;
        std::vector<int32_t> keys;
        int32_t direction;
        std::vector<int32_t> expected;
    };
    // As unsigned numbers -1 is 4294967295 and INT32_MIN is 2147483648, so descending order runs
    // -1, INT32_MIN, 5, 0. A direction other than 1 or 2 leaves the list as it came. Six keys in
    // reverse have all 15 pairs out of order, the most swaps a bubble sort can need for that
    // length.
    const std::vector<Case> cases = {
        {"ascending", {2, 0, 1}, 1, {0, 1, 2}},
        {"descending", {2, 0, 1}, 2, {2, 1, 0}},
        {"unknown direction 3", {2, 0, 1}, 3, {2, 0, 1}},
        {"unknown direction 0", {2, 0, 1}, 0, {2, 0, 1}},
        {"unknown direction -1", {2, 0, 1}, -1, {2, 0, 1}},
        {"keys compare unsigned", {-1, 5}, 1, {5, -1}},
        {"unsigned descending", {5, INT32_MIN, -1, 0}, 2, {-1, INT32_MIN, 5, 0}},
        {"single entry", {4}, 1, {4}},
        {"reverse sorted", {5, 4, 3, 2, 1, 0}, 1, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ordered_keys(test.keys, test.direction), test.expected);
    }
}

TEST(ListOrder, EqualKeysKeepTheirOrder)
{
    Entry first, second, third;
    first.index = 1;
    second.index = 0;
    third.index = 1;
    // Entries first and third share key 1, and first must precede third in both directions.
    // Descending order is thus not the ascending result read backwards, which would put third
    // before first.
    for (int32_t direction : {1, 2}) {
        SCOPED_TRACE(direction);
        DLLIST *list = DLLIST_order(list_of({&first, &second, &third}), direction);
        std::vector<void *> expected =
            direction == 1 ? as_void({&second, &first, &third}) : as_void({&first, &third, &second});
        EXPECT_EQ(entries_of(list), expected);
        DLLIST_destroy(list);
    }
}

// The plain definition of the order: a stable sort on unsigned keys.
TEST(ListOrder, MatchesAStableSortOnRandomLists)
{
    // The fixed seed gives the same lists on each run, so a reported trial number can be
    // reproduced. The draws use % on the raw generator because the standard fixes its output,
    // while results of the distribution classes vary between libraries.
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 300; ++trial) {
        // Lengths run from 0 to 39, so empty and single-entry lists come up as well.
        const size_t length = random() % 40;
        // Few distinct keys give many ties; the extremes test the unsigned view.
        const int32_t pool[] = {0, 1, 2, 3, -1, INT32_MIN, INT32_MAX};
        // This picks how much of the front of the pool is used. With 1 all keys are 0 and the
        // order must stay as built; the negative and extreme keys only come in from 5 upwards.
        const size_t distinct = 1 + random() % 7;
        std::vector<Entry> records(length);
        std::vector<Entry *> pointers;
        for (Entry &record : records) {
            record.index = pool[random() % distinct];
            pointers.push_back(&record);
        }
        // Ordering relinks nodes and leaves the records alone, so the same pointers can build the
        // list for both directions.
        for (int32_t direction : {1, 2}) {
            std::vector<Entry *> expected = pointers;
            std::stable_sort(expected.begin(), expected.end(), [direction](const Entry *x, const Entry *y) {
                const uint32_t kx = static_cast<uint32_t>(x->index);
                const uint32_t ky = static_cast<uint32_t>(y->index);
                // Both comparisons are strict, so equal keys count as equivalent and
                // std::stable_sort keeps their order. Using >= for descending would break the
                // ordering that the algorithm requires.
                return direction == 1 ? kx < ky : kx > ky;
            });
            DLLIST *list = DLLIST_order(list_of(pointers), direction);
            // Comparing addresses rather than keys exposes two tied entries that changed places.
            // ASSERT ends the test at the first mismatch instead of repeating it over hundreds of
            // trials.
            ASSERT_EQ(entries_of(list), as_void(expected)) << "trial " << trial << " direction " << direction;
            DLLIST_destroy(list);
        }
    }
}

} // namespace
