// The library's one walk: every polygon of a mesh from the head of its list,
// and every vertex of a ring from its first vertex along next, once around.
#pragma once

#include "polymesh.h"

#include <cstddef>

// Calls visit(polygon) for each polygon of the list, first to last. The next
// node is read before visit runs, so visit may remove the current polygon.
template <class Visit>
void MESH_for_each_polygon(MESH *mesh, Visit visit)
{
    for (DLLIST *node = mesh->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        visit(static_cast<POLYGON *>(node->entry));
        node = following;
    }
}

// Calls visit(vertex) for each vertex of the ring, once around from the
// first vertex. A polygon without vertices visits nothing; visit must not
// change the ring.
template <class Visit>
void POLYGON_for_each_vertex(POLYGON *polygon, Visit visit)
{
    VERTEX *first = polygon->vertices;
    if (first == nullptr) return;
    VERTEX *vertex = first;
    do {
        VERTEX *following = vertex->next;
        visit(vertex);
        vertex = following;
    } while (vertex != first);
}

// Asks the memory system for the lines that hold the first bytes of a
// record (its tag, ring and list pointers), which may straddle two lines,
// without waiting for them.
inline void MESH_read_soon(const void *record, size_t bytes)
{
#if defined(__GNUC__)
    const char *start = static_cast<const char *>(record);
    __builtin_prefetch(start);
    __builtin_prefetch(start + bytes - 1);
#else
    (void)record;
    (void)bytes;
#endif
}

// The bytes of a vertex that the walks read first: tag, polygon, ring and
// link. Of a polygon: tag, references, ring and material.
constexpr size_t MESH_VERTEX_HEAD = offsetof(VERTEX, adjacent) + sizeof(VERTEX *);
constexpr size_t MESH_POLYGON_HEAD = offsetof(POLYGON, material) + sizeof(MATERIAL *);

// Walks along a polygon list a few nodes ahead of a walk that visits every
// vertex of every polygon, and asks early for what that walk will read: the
// polygons some nodes on, then their first vertices, then those vertices'
// neighbours. A large mesh lies far beyond the caches, and a walk that waits
// for each record in turn spends most of its time waiting. Reading ahead
// changes nothing. The records ahead are read when the walk reaches them
// minus the distance, so the walk may change or remove its own polygon and
// earlier ones, never the nodes after its own.
class MESH_read_ahead {
public:
    explicit MESH_read_ahead(DLLIST *head)
        : polygons_(skip(head, 24)), rings_(skip(head, 12)), neighbours_(skip(head, 6))
    {
    }

    void step()
    {
        if (polygons_ != nullptr) {
            MESH_read_soon(polygons_->entry, MESH_POLYGON_HEAD);
            polygons_ = polygons_->next;
        }
        if (rings_ != nullptr) {
            const VERTEX *first = static_cast<const POLYGON *>(rings_->entry)->vertices;
            if (first != nullptr) MESH_read_soon(first, MESH_VERTEX_HEAD);
            rings_ = rings_->next;
        }
        if (neighbours_ != nullptr) {
            const VERTEX *first = static_cast<const POLYGON *>(neighbours_->entry)->vertices;
            if (first != nullptr) {
                MESH_read_soon(first->next, MESH_VERTEX_HEAD);
                MESH_read_soon(first->prev, MESH_VERTEX_HEAD);
            }
            neighbours_ = neighbours_->next;
        }
    }

private:
    static DLLIST *skip(DLLIST *node, int count)
    {
        for (int i = 0; i < count && node != nullptr; ++i) node = node->next;
        return node;
    }

    DLLIST *polygons_;
    DLLIST *rings_;
    DLLIST *neighbours_;
};

// MESH_for_each_polygon over a large mesh, reading ahead of the walk. visit
// may change or remove its own polygon, never a later node of the list.
template <class Visit>
void MESH_for_each_polygon_reading_ahead(MESH *mesh, Visit visit)
{
    MESH_read_ahead ahead(mesh->polygons);
    for (DLLIST *node = mesh->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        ahead.step();
        visit(static_cast<POLYGON *>(node->entry));
        node = following;
    }
}
