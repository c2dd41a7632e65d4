// The chunk writer: little-endian values and chunk lengths that count the
// header and everything nested inside, byte for byte.
#include "format/chunk_ids.h"
#include "format/chunk_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using chunk3ds::ChunkWriter;

TEST(ChunkWriter, NestedChunksCarryTheirWholeLengths)
{
    ChunkWriter w;
    w.begin(chunk3ds::MAIN).begin(chunk3ds::OBJECT).str("AB").u16(0x0102).end().f32(1.0f).u8(7).end();
    const std::vector<uint8_t> expected = {0x4D, 0x4D, 22,   0,    0,    0, // MAIN, 6 + 11 + 4 + 1 bytes
                                           0x00, 0x40, 11,   0,    0,    0, // OBJECT, 6 + 3 + 2 bytes
                                           'A',  'B',  0,    0x02, 0x01,    // the name and a uint16
                                           0x00, 0x00, 0x80, 0x3F, 7};      // 1.0f and a byte
    EXPECT_EQ(w.bytes(), expected);
    EXPECT_EQ(w.size(), expected.size());
}

TEST(ChunkWriter, DamagedFilesForReaders)
{
    ChunkWriter w;
    w.begin(0x1234).u32(0xA1B2C3D4).end_with_length(100).header(0x5678, 3).zeros(2).leaf(0x0011, {1, 2, 3});
    const std::vector<uint8_t> expected = {0x34, 0x12, 100, 0, 0,    0, 0xD4, 0xC3, 0xB2, 0xA1, 0x78, 0x56, 3, 0,
                                           0,    0,    0,   0, 0x11, 0, 9,    0,    0,    0,    1,    2,    3};
    EXPECT_EQ(w.bytes(), expected);
    w.patch_u32(2, 0x01020304).truncate(8);
    EXPECT_EQ(w.bytes(), (std::vector<uint8_t>{0x34, 0x12, 4, 3, 2, 1, 0xD4, 0xC3}));
}

} // namespace
