// Hosts read the records directly, so every field's offset and every record's
// size on this platform is fixed: a change to a record must fail here.
#include "polymesh.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// One row serves both tables in the test below: offset holds the measured number, be it an offset
// or a whole size, and expected the number hosts rely on.
struct Field {
    const char *name;
    size_t offset;
    size_t expected;
};

// This has to be a macro, since a member name can't be passed to a function. The stringized parts
// join into a label such as "VECTOR.x", which a failure prints.
#define FIELD(record, field, expected)                        \
    {                                                         \
#record "." #field, offsetof(record, field), expected \
    }

// EXPECT_EQ lets the loop go on after a mismatch, so one run lists every row that moved. A field
// inserted early in a record shows up as a run of shifted rows after it.
void check(const Field *fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(fields[i].offset, fields[i].expected) << fields[i].name;
}

} // namespace

TEST(RecordLayout, SixtyFourBitOffsetsAndSizes)
{
    // The table counts on 8-byte pointers and doubles aligned to 8. With 4-byte pointers
    // DLLIST.next would sit at 4 rather than 8, so other platforms skip the test instead of
    // failing it.
    if (sizeof(void *) != 8 || alignof(double) != 8) GTEST_SKIP() << "layout table is for 64-bit platforms";
    // Embedded records tie the rows together: CELL.min starts at 8 and a VECTOR takes 40 bytes,
    // which puts CELL.max at 48 and face_flags at 88. A change to VECTOR therefore moves fields in
    // CELL, VERTEX and POLYGON too.
    const Field fields[] = {
        FIELD(DLLIST, entry, 0),
        FIELD(DLLIST, next, 8),
        FIELD(DLLIST, prev, 16),
        FIELD(VECTOR, type, 0),
        FIELD(VECTOR, index, 4),
        FIELD(VECTOR, x, 8),
        FIELD(VECTOR, y, 16),
        FIELD(VECTOR, z, 24),
        FIELD(VECTOR, count, 32),
        FIELD(MATERIAL, type, 0),
        FIELD(MATERIAL, index, 4),
        FIELD(MATERIAL, name, 8),
        FIELD(MATERIAL, flags, 40),
        FIELD(MATERIAL, texture_map, 44),
        FIELD(MATERIAL, color, 76),
        FIELD(MATERIAL, polygons, 80),
        FIELD(MATERIAL, reserved, 88),
        FIELD(VERTEX, type, 0),
        FIELD(VERTEX, index, 4),
        FIELD(VERTEX, polygon, 8),
        FIELD(VERTEX, next, 16),
        FIELD(VERTEX, prev, 24),
        FIELD(VERTEX, adjacent, 32),
        FIELD(VERTEX, position, 40),
        FIELD(VERTEX, attributes, 80),
        FIELD(VERTEX, u, 88),
        FIELD(VERTEX, v, 96),
        FIELD(VERTEX, color, 104),
        FIELD(VERTEX, file_name, 108),
        FIELD(VERTEX, object_name, 140),
        FIELD(VERTEX, file_index, 172),
        FIELD(VERTEX, reserved, 176),
        FIELD(POLYGON, type, 0),
        FIELD(POLYGON, index, 4),
        FIELD(POLYGON, references, 8),
        FIELD(POLYGON, vertices, 16),
        FIELD(POLYGON, material, 24),
        FIELD(POLYGON, normal, 32),
        FIELD(POLYGON, flags, 72),
        FIELD(POLYGON, file_name, 76),
        FIELD(POLYGON, object_name, 108),
        FIELD(POLYGON, face_number, 140),
        FIELD(POLYGON, reserved, 144),
        FIELD(MESH, type, 0),
        FIELD(MESH, index, 4),
        FIELD(MESH, polygons, 8),
        FIELD(MESH, reserved, 16),
        FIELD(CELL, type, 0),
        FIELD(CELL, index, 4),
        FIELD(CELL, min, 8),
        FIELD(CELL, max, 48),
        FIELD(CELL, face_flags, 88),
        FIELD(CELL, mesh, 96),
        FIELD(CELL, reserved, 104),
        FIELD(BSPTREE, splitter, 0),
        FIELD(BSPTREE, front, 8),
        FIELD(BSPTREE, back, 16),
        FIELD(BSPTREE, reserved, 24),
    };
    check(fields, sizeof fields / sizeof fields[0]);

    // Sizes include the padding at the end of a record, which no offset shows: BSPTREE.reserved
    // starts at 24 and is 4 bytes wide, yet the record takes 32 to keep its pointers aligned in
    // arrays.
    const Field sizes[] = {
        {"DLLIST", sizeof(DLLIST), 24},  {"VECTOR", sizeof(VECTOR), 40},    {"MATERIAL", sizeof(MATERIAL), 96},
        {"VERTEX", sizeof(VERTEX), 184}, {"POLYGON", sizeof(POLYGON), 152}, {"MESH", sizeof(MESH), 24},
        {"CELL", sizeof(CELL), 112},     {"BSPTREE", sizeof(BSPTREE), 32},
    };
    check(sizes, sizeof sizes / sizeof sizes[0]);
}

// Widths catch changes that padding hides from the offsets. CELL.face_flags takes 4 bytes at 88
// and mesh follows at 96, so widening the flags to 8 bytes would move nothing in the table above.
TEST(RecordLayout, FieldWidths)
{
    EXPECT_EQ(sizeof(VECTOR::type), 4u);
    EXPECT_EQ(sizeof(MATERIAL::name), 32u);
    EXPECT_EQ(sizeof(MATERIAL::texture_map), 32u);
    EXPECT_EQ(sizeof(MATERIAL::color), 4u);
    EXPECT_EQ(sizeof(VERTEX::attributes), 4u);
    EXPECT_EQ(sizeof(VERTEX::file_name), 32u);
    EXPECT_EQ(sizeof(VERTEX::object_name), 32u);
    EXPECT_EQ(sizeof(POLYGON::flags), 4u);
    EXPECT_EQ(sizeof(POLYGON::file_name), 32u);
    EXPECT_EQ(sizeof(CELL::face_flags), 4u);
    EXPECT_EQ(sizeof(BSPTREE::reserved), 4u);
}
