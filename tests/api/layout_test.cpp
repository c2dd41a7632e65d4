// Hosts read the records directly, so every field's offset and every record's
// size on this platform is fixed: a change to a record must fail here.
#include "polymesh.h"
#include "api/record_layout.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

struct Field {
    const char *name;
    size_t actual;
    size_t expected;
};

} // namespace

// The 64-bit column of the table that the Windows cross builds check at
// compile time; the native library has the same layout.
TEST(RecordLayout, SixtyFourBitOffsetsAndSizes)
{
    if (sizeof(void *) != 8 || alignof(double) != 8) GTEST_SKIP() << "layout table is for 64-bit platforms";
#define FIELD(record, field, offset32, offset64) {#record "." #field, offsetof(record, field), offset64},
#define SIZE(record, size32, size64) {#record, sizeof(record), size64},
    const Field checks[] = {POLYMESH_RECORD_FIELDS(FIELD) POLYMESH_RECORD_SIZES(SIZE)};
#undef FIELD
#undef SIZE
    for (const Field &check : checks) EXPECT_EQ(check.actual, check.expected) << check.name;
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
