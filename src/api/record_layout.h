// The records' layout as hosts read it, for the two pointer widths: every
// field's offset and every record's size with 4-byte pointers (32-bit
// Windows, where doubles are 8-byte aligned inside records as its C compilers
// lay them out) and with 8-byte pointers (64-bit Windows and Linux, the same
// header and the same offsets).
#ifndef POLYMESH_API_RECORD_LAYOUT_H
#define POLYMESH_API_RECORD_LAYOUT_H

// X(record, field, offset with 4-byte pointers, offset with 8-byte pointers)
#define POLYMESH_RECORD_FIELDS(X)     \
    X(DLLIST, entry, 0, 0)            \
    X(DLLIST, next, 4, 8)             \
    X(DLLIST, prev, 8, 16)            \
    X(VECTOR, type, 0, 0)             \
    X(VECTOR, index, 4, 4)            \
    X(VECTOR, x, 8, 8)                \
    X(VECTOR, y, 16, 16)              \
    X(VECTOR, z, 24, 24)              \
    X(VECTOR, count, 32, 32)          \
    X(MATERIAL, type, 0, 0)           \
    X(MATERIAL, index, 4, 4)          \
    X(MATERIAL, name, 8, 8)           \
    X(MATERIAL, flags, 40, 40)        \
    X(MATERIAL, texture_map, 44, 44)  \
    X(MATERIAL, color, 76, 76)        \
    X(MATERIAL, polygons, 80, 80)     \
    X(MATERIAL, reserved, 84, 88)     \
    X(VERTEX, type, 0, 0)             \
    X(VERTEX, index, 4, 4)            \
    X(VERTEX, polygon, 8, 8)          \
    X(VERTEX, next, 12, 16)           \
    X(VERTEX, prev, 16, 24)           \
    X(VERTEX, adjacent, 20, 32)       \
    X(VERTEX, position, 24, 40)       \
    X(VERTEX, attributes, 64, 80)     \
    X(VERTEX, u, 72, 88)              \
    X(VERTEX, v, 80, 96)              \
    X(VERTEX, color, 88, 104)         \
    X(VERTEX, file_name, 92, 108)     \
    X(VERTEX, object_name, 124, 140)  \
    X(VERTEX, file_index, 156, 172)   \
    X(VERTEX, reserved, 160, 176)     \
    X(POLYGON, type, 0, 0)            \
    X(POLYGON, index, 4, 4)           \
    X(POLYGON, references, 8, 8)      \
    X(POLYGON, vertices, 12, 16)      \
    X(POLYGON, material, 16, 24)      \
    X(POLYGON, normal, 24, 32)        \
    X(POLYGON, flags, 64, 72)         \
    X(POLYGON, file_name, 68, 76)     \
    X(POLYGON, object_name, 100, 108) \
    X(POLYGON, face_number, 132, 140) \
    X(POLYGON, reserved, 136, 144)    \
    X(MESH, type, 0, 0)               \
    X(MESH, index, 4, 4)              \
    X(MESH, polygons, 8, 8)           \
    X(MESH, reserved, 12, 16)         \
    X(CELL, type, 0, 0)               \
    X(CELL, index, 4, 4)              \
    X(CELL, min, 8, 8)                \
    X(CELL, max, 48, 48)              \
    X(CELL, face_flags, 88, 88)       \
    X(CELL, mesh, 92, 96)             \
    X(CELL, reserved, 96, 104)        \
    X(BSPTREE, splitter, 0, 0)        \
    X(BSPTREE, front, 4, 8)           \
    X(BSPTREE, back, 8, 16)           \
    X(BSPTREE, reserved, 12, 24)

// X(record, size with 4-byte pointers, size with 8-byte pointers)
#define POLYMESH_RECORD_SIZES(X) \
    X(DLLIST, 12, 24)            \
    X(VECTOR, 40, 40)            \
    X(MATERIAL, 88, 96)          \
    X(VERTEX, 168, 184)          \
    X(POLYGON, 144, 152)         \
    X(MESH, 16, 24)              \
    X(CELL, 104, 112)            \
    X(BSPTREE, 16, 32)

#endif
