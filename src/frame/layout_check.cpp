// Hosts of the 32-bit Windows DLL read the records at these offsets; the
// cross build stops here if a record changes. (The 64-bit layout is checked
// by the test suite.)
#include "polymesh.h"

#include <cstddef>

#if defined(_WIN32) && !defined(_WIN64)
// Pointers take 4 bytes in this build, so prev at 8 ends the record at 12; 8-byte pointers would
// break these numbers, hence the guard.
static_assert(offsetof(DLLIST, next) == 4 && offsetof(DLLIST, prev) == 8 && sizeof(DLLIST) == 12, "DLLIST");
// The doubles start at 8, 16 and 24, so y is pinned by its neighbours.
static_assert(offsetof(VECTOR, x) == 8 && offsetof(VECTOR, z) == 24 && offsetof(VECTOR, count) == 32 &&
                  sizeof(VECTOR) == 40,
              "VECTOR");
// Enlarging name or texture_map beyond its 32 bytes would shift every later field.
static_assert(offsetof(MATERIAL, name) == 8 && offsetof(MATERIAL, flags) == 40 && offsetof(MATERIAL, texture_map) == 44 &&
                  offsetof(MATERIAL, color) == 76 && offsetof(MATERIAL, polygons) == 80 &&
                  offsetof(MATERIAL, reserved) == 84 && sizeof(MATERIAL) == 88,
              "MATERIAL");
// position is an embedded VECTOR: 24 + 40 = 64, where attributes starts, so a change to VECTOR
// fails here too.
static_assert(offsetof(VERTEX, polygon) == 8 && offsetof(VERTEX, adjacent) == 20 && offsetof(VERTEX, position) == 24 &&
                  offsetof(VERTEX, attributes) == 64 && offsetof(VERTEX, u) == 72 && offsetof(VERTEX, v) == 80 &&
                  offsetof(VERTEX, color) == 88 && offsetof(VERTEX, file_name) == 92 &&
                  offsetof(VERTEX, object_name) == 124 && offsetof(VERTEX, file_index) == 156 &&
                  offsetof(VERTEX, reserved) == 160 && sizeof(VERTEX) == 168,
              "VERTEX");
// material ends at 20, but normal starts at 24 because its doubles need 8-byte alignment.
static_assert(offsetof(POLYGON, references) == 8 && offsetof(POLYGON, vertices) == 12 &&
                  offsetof(POLYGON, material) == 16 && offsetof(POLYGON, normal) == 24 && offsetof(POLYGON, flags) == 64 &&
                  offsetof(POLYGON, file_name) == 68 && offsetof(POLYGON, object_name) == 100 &&
                  offsetof(POLYGON, face_number) == 132 && offsetof(POLYGON, reserved) == 136 && sizeof(POLYGON) == 144,
              "POLYGON");
// The size is checked too, since a field appended after reserved would move no offset.
static_assert(offsetof(MESH, polygons) == 8 && offsetof(MESH, reserved) == 12 && sizeof(MESH) == 16, "MESH");
// Two embedded VECTORs precede face_flags: 8 + 40 + 40 = 88.
static_assert(offsetof(CELL, min) == 8 && offsetof(CELL, max) == 48 && offsetof(CELL, face_flags) == 88 &&
                  offsetof(CELL, mesh) == 92 && offsetof(CELL, reserved) == 96 && sizeof(CELL) == 104,
              "CELL");
// A failure names only the record, so compare each offset to find the moved field.
static_assert(offsetof(BSPTREE, front) == 4 && offsetof(BSPTREE, back) == 8 && offsetof(BSPTREE, reserved) == 12 &&
                  sizeof(BSPTREE) == 16,
              "BSPTREE");
#endif
