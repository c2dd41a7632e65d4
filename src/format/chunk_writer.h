// ChunkWriter: builds a 3D Studio chunk file (.3DS scene, .MLI library) in
// memory. Header-only; includes nothing of the library.
//
// A chunk is a little-endian uint16 identifier, a uint32 length that counts
// its 6 header bytes and everything inside it, then its data and sub-chunks.
// Chunks are written inside out: begin() notes where a chunk starts and
// end() fills in its length once its contents are written.
//
//   chunk3ds::ChunkWriter w;
//   w.begin(chunk3ds::MAIN)
//       .begin(chunk3ds::SCENE)
//           .begin(chunk3ds::OBJECT).str("BOX")   // zero-terminated text
//               .begin(chunk3ds::TRIANGLE_MESH)
//                   .begin(chunk3ds::POINT_LIST).u16(1).f32(1).f32(2).f32(3).end()
//               .end()
//           .end()
//       .end()
//   .end();
//   w.bytes();                                    // the file's bytes
//
// Values: u8, u16, u32, f32 (a 32-bit float), str (text plus its zero
// byte), text (bytes without a zero), raw (any bytes), zeros(count).
// leaf(id, bytes) writes a whole chunk around some bytes.
//
// Damaged files, for tests of readers: end_with_length(n) closes a chunk but
// stores n as its length; header(id, length) writes a bare header that is
// not tracked; patch_u32(offset, value) overwrites four bytes; truncate(size)
// cuts the bytes. size() is the offset of the next byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace chunk3ds {

class ChunkWriter {
public:
    ChunkWriter &begin(uint16_t id)
    {
        open_.push_back(bytes_.size());
        u16(id);
        return u32(0);
    }
    // Closes the innermost open chunk and stores its true length.
    ChunkWriter &end() { return end_with_length(static_cast<uint32_t>(bytes_.size() - open_.back())); }
    // Closes the innermost open chunk but stores the given length.
    ChunkWriter &end_with_length(uint32_t length)
    {
        const std::size_t start = open_.back();
        open_.pop_back();
        return patch_u32(start + 2, length);
    }
    // A bare header, not tracked by begin/end.
    ChunkWriter &header(uint16_t id, uint32_t length) { return u16(id).u32(length); }
    // A whole chunk around the given data bytes.
    ChunkWriter &leaf(uint16_t id, const std::vector<uint8_t> &data) { return begin(id).raw(data).end(); }

    ChunkWriter &u8(uint8_t value)
    {
        bytes_.push_back(value);
        return *this;
    }
    ChunkWriter &u16(uint16_t value)
    {
        bytes_.push_back(static_cast<uint8_t>(value & 0xff));
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
        return *this;
    }
    ChunkWriter &u32(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>((value >> shift) & 0xff));
        return *this;
    }
    ChunkWriter &f32(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    // Text and its terminating zero byte.
    ChunkWriter &str(const std::string &value) { return text(value).u8(0); }
    // Text without a terminator.
    ChunkWriter &text(const std::string &value)
    {
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return *this;
    }
    ChunkWriter &raw(const std::vector<uint8_t> &data)
    {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    ChunkWriter &zeros(std::size_t count)
    {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }

    ChunkWriter &patch_u32(std::size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xff);
        return *this;
    }
    ChunkWriter &truncate(std::size_t size)
    {
        if (size < bytes_.size()) bytes_.resize(size);
        return *this;
    }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::size_t> open_;
};

} // namespace chunk3ds
