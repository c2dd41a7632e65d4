// Walking a mesh's polygon list on several threads: the list cut into parts
// in list order, one thread a part, the walk fetching records ahead of their
// use. A walk over millions of polygons waits on memory, not on work, so
// both the threads and the fetching ahead pay.
#pragma once

#include "frame/platform.h"
#include "output/parallel.h"
#include "polymesh.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace list_parts {

// Parts start at every this many polygons.
constexpr size_t MARK_SPACING = 1024;

// Polygons [begin, end) of the list, the first of them at `first`.
struct Part {
    const DLLIST *first = nullptr;
    size_t begin = 0;
    size_t end = 0;
};

// The list cut into `threads` parts when given (fewer when the list is
// short), else into one part per usable processor with at least `least`
// polygons each; at least one part, empty for an empty list.
inline std::vector<Part> cut(const DLLIST *list, unsigned threads, size_t least, size_t *polygon_count = nullptr)
{
    std::vector<const DLLIST *> marks;
    size_t count = 0;
    for (const DLLIST *node = list; node != nullptr; node = node->next, ++count)
        if (count % MARK_SPACING == 0) marks.push_back(node);
    if (polygon_count != nullptr) *polygon_count = count;
    size_t part_count = threads;
    if (part_count == 0) part_count = std::min<size_t>(output::usable_cores(), count / least);
    part_count = std::max<size_t>(1, std::min(part_count, marks.size()));
    std::vector<Part> parts(part_count);
    for (size_t i = 0; i < part_count; ++i) {
        const size_t mark = marks.size() * i / part_count;
        parts[i].first = marks.empty() ? nullptr : marks[mark];
        parts[i].begin = mark * MARK_SPACING;
        parts[i].end = i + 1 < part_count ? marks.size() * (i + 1) / part_count * MARK_SPACING : count;
    }
    return parts;
}

// Runs work(0) ... work(count - 1), each on a thread of its own, the last on
// this one.
template <class Work>
void run(size_t count, Work work)
{
    std::vector<std::thread> helpers;
    tool_platform::hold_signals();
    for (size_t i = 0; i + 1 < count; ++i) helpers.emplace_back(work, i);
    tool_platform::release_signals();
    if (count > 0) work(count - 1);
    for (std::thread &helper : helpers) helper.join();
}

// Asks for every cache line of the record's first bytes ahead of their use:
// a record need not start on a line, so its bytes may touch one line more
// than their count says.
inline void fetch_ahead(const void *record, size_t bytes)
{
#if defined(__GNUC__)
    constexpr uintptr_t LINE = 64;
    const uintptr_t start = reinterpret_cast<uintptr_t>(record);
    for (uintptr_t line = start & ~(LINE - 1); line < start + bytes; line += LINE)
        __builtin_prefetch(reinterpret_cast<const void *>(line));
#else
    (void)record;
    (void)bytes;
#endif
}

// The polygon of the node this many ahead is fetched, and the vertices of
// the one half as far ahead, whose polygon has arrived by then. The loaders
// make a ring's vertices one after another, so the records after its first
// vertex are fetched too.
constexpr size_t FETCH_POLYGON_AHEAD = 16;
constexpr size_t FETCH_VERTICES_AHEAD = FETCH_POLYGON_AHEAD / 2;
constexpr size_t FETCHED_VERTICES = 3;

inline const DLLIST *skip(const DLLIST *node, size_t count)
{
    for (size_t i = 0; i < count && node != nullptr; ++i) node = node->next;
    return node;
}

// Calls visit(index, polygon) for the part's polygons in list order,
// fetching polygon_bytes of each polygon and vertex_bytes of its first
// vertices ahead. visit returns false to end the walk early.
template <class Visit>
void walk(const Part &part, size_t polygon_bytes, size_t vertex_bytes, Visit visit)
{
    const DLLIST *node = part.first;
    const DLLIST *polygon_ahead = skip(node, FETCH_POLYGON_AHEAD);
    const DLLIST *vertices_ahead = skip(node, FETCH_VERTICES_AHEAD);
    for (size_t index = part.begin; index < part.end; ++index, node = node->next) {
        if (polygon_ahead != nullptr) {
            fetch_ahead(polygon_ahead->entry, polygon_bytes);
            polygon_ahead = polygon_ahead->next;
        }
        if (vertices_ahead != nullptr) {
            const VERTEX *first = static_cast<const POLYGON *>(vertices_ahead->entry)->vertices;
            if (first != nullptr) fetch_ahead(first, (FETCHED_VERTICES - 1) * sizeof(VERTEX) + vertex_bytes);
            vertices_ahead = vertices_ahead->next;
        }
        if (!visit(index, static_cast<const POLYGON *>(node->entry))) return;
    }
}

} // namespace list_parts
