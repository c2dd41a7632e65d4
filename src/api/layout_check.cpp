// Hosts of the 32-bit Windows DLL read the records at these offsets; the
// cross build stops here if a record changes. Doubles are 8-byte aligned
// inside records on that target, as its C compilers lay them out. (The
// 64-bit layout is checked by the test suite.)
#include "polymesh.h"

#include <cstddef>

#if defined(_WIN32) && !defined(_WIN64)
#define POLYMESH_AT(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " moved")
#define POLYMESH_SIZE(record, size) static_assert(sizeof(record) == (size), #record " changed size")

POLYMESH_AT(DLLIST, entry, 0);
POLYMESH_AT(DLLIST, next, 4);
POLYMESH_AT(DLLIST, prev, 8);
POLYMESH_SIZE(DLLIST, 12);

POLYMESH_AT(VECTOR, type, 0);
POLYMESH_AT(VECTOR, index, 4);
POLYMESH_AT(VECTOR, x, 8);
POLYMESH_AT(VECTOR, y, 16);
POLYMESH_AT(VECTOR, z, 24);
POLYMESH_AT(VECTOR, count, 32);
POLYMESH_SIZE(VECTOR, 40);

POLYMESH_AT(MATERIAL, type, 0);
POLYMESH_AT(MATERIAL, index, 4);
POLYMESH_AT(MATERIAL, name, 8);
POLYMESH_AT(MATERIAL, flags, 40);
POLYMESH_AT(MATERIAL, texture_map, 44);
POLYMESH_AT(MATERIAL, color, 76);
POLYMESH_AT(MATERIAL, polygons, 80);
POLYMESH_AT(MATERIAL, reserved, 84);
POLYMESH_SIZE(MATERIAL, 88);

POLYMESH_AT(VERTEX, type, 0);
POLYMESH_AT(VERTEX, index, 4);
POLYMESH_AT(VERTEX, polygon, 8);
POLYMESH_AT(VERTEX, next, 12);
POLYMESH_AT(VERTEX, prev, 16);
POLYMESH_AT(VERTEX, adjacent, 20);
POLYMESH_AT(VERTEX, position, 24);
POLYMESH_AT(VERTEX, attributes, 64);
POLYMESH_AT(VERTEX, u, 72);
POLYMESH_AT(VERTEX, v, 80);
POLYMESH_AT(VERTEX, color, 88);
POLYMESH_AT(VERTEX, file_name, 92);
POLYMESH_AT(VERTEX, object_name, 124);
POLYMESH_AT(VERTEX, file_index, 156);
POLYMESH_AT(VERTEX, reserved, 160);
POLYMESH_SIZE(VERTEX, 168);

POLYMESH_AT(POLYGON, type, 0);
POLYMESH_AT(POLYGON, index, 4);
POLYMESH_AT(POLYGON, references, 8);
POLYMESH_AT(POLYGON, vertices, 12);
POLYMESH_AT(POLYGON, material, 16);
POLYMESH_AT(POLYGON, normal, 24);
POLYMESH_AT(POLYGON, flags, 64);
POLYMESH_AT(POLYGON, file_name, 68);
POLYMESH_AT(POLYGON, object_name, 100);
POLYMESH_AT(POLYGON, face_number, 132);
POLYMESH_AT(POLYGON, reserved, 136);
POLYMESH_SIZE(POLYGON, 144);

POLYMESH_AT(MESH, type, 0);
POLYMESH_AT(MESH, index, 4);
POLYMESH_AT(MESH, polygons, 8);
POLYMESH_AT(MESH, reserved, 12);
POLYMESH_SIZE(MESH, 16);

POLYMESH_AT(CELL, type, 0);
POLYMESH_AT(CELL, index, 4);
POLYMESH_AT(CELL, min, 8);
POLYMESH_AT(CELL, max, 48);
POLYMESH_AT(CELL, face_flags, 88);
POLYMESH_AT(CELL, mesh, 92);
POLYMESH_AT(CELL, reserved, 96);
POLYMESH_SIZE(CELL, 104);

POLYMESH_AT(BSPTREE, splitter, 0);
POLYMESH_AT(BSPTREE, front, 4);
POLYMESH_AT(BSPTREE, back, 8);
POLYMESH_AT(BSPTREE, reserved, 12);
POLYMESH_SIZE(BSPTREE, 16);

#undef POLYMESH_AT
#undef POLYMESH_SIZE
#endif

// Hosts pass and receive these codes as plain ints: their values are fixed.
static_assert(CORNER_UNORIENTED == 0 && CORNER_STRAIGHT == 1 && CORNER_CONVEX == 2 && CORNER_REFLEX == 3,
              "corner classes changed");
static_assert(CORNER_RULE_REFLEX_BLOCKS == 0 && CORNER_RULE_STRAIGHT_BLOCKS == 2, "corner rules changed");
static_assert(TRACE_CLOSED == 1 && TRACE_BLOCKED == 2 && TRACE_CONSUMED == 3, "trace results changed");
static_assert(ORDER_ASCENDING == 1 && ORDER_DESCENDING == 2, "order directions changed");
