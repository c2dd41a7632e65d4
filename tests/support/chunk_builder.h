// ChunkBuilder: writes chunk files (.3DS scenes, .MLI libraries) in memory
// for tests, fuzz seeds and benchmarks, then to a temporary file.
//
// A chunk is a little-endian uint16 identifier, a uint32 length that counts
// its 6 header bytes and everything inside it, then its data and sub-chunks.
//
//   ChunkBuilder b;
//   b.begin(0x4D4D)                     // open a chunk; its length is filled in by end()
//       .begin(0x3D3D)
//           .begin(0x4000).str("BOX")   // zero-terminated text
//               .begin(0x4100)
//                   .begin(0x4110).u16(1).f32(1).f32(2).f32(3).end()
//               .end()
//           .end()
//       .end()
//   .end();
//   TempFile file(b);                   // written to a fresh file, removed when file dies
//   _3DS_load_mesh(mesh, &materials, file.path.c_str(), nullptr, 0);
//
// Values: u8, u16, u32, f32 (stored as a 32-bit float), str (text plus its
// zero byte), text (bytes without a zero), raw (any bytes), zeros(count).
// Malformed files: end_with_length(n) closes a chunk but stores n as its
// length; header(id, length) writes a bare header that is not tracked;
// patch_u32(offset, value) overwrites four bytes; truncate(size) cuts the
// bytes. size() is the offset of the next byte, useful with patch_u32.
// leaf(id, bytes) writes a whole chunk around some bytes.
//
// The 3DS helpers below (point_list, face_list, ...) write the common chunks
// with their counts, for scenes that need many of them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

class ChunkBuilder {
public:
    ChunkBuilder &begin(uint16_t id)
    {
        open_.push_back(bytes_.size());
        u16(id);
        u32(0);
        return *this;
    }
    // Closes the innermost open chunk and stores its true length.
    ChunkBuilder &end()
    {
        size_t start = open_.back();
        return end_with_length(static_cast<uint32_t>(bytes_.size() - start));
    }
    // Closes the innermost open chunk but stores the given length.
    ChunkBuilder &end_with_length(uint32_t length)
    {
        size_t start = open_.back();
        open_.pop_back();
        put_u32_at(start + 2, length);
        return *this;
    }
    // A bare header, not tracked by begin/end.
    ChunkBuilder &header(uint16_t id, uint32_t length) { return u16(id).u32(length); }
    // A whole chunk around the given data bytes.
    ChunkBuilder &leaf(uint16_t id, const std::vector<uint8_t> &data) { return begin(id).raw(data).end(); }

    ChunkBuilder &u8(uint8_t value)
    {
        bytes_.push_back(value);
        return *this;
    }
    ChunkBuilder &u16(uint16_t value)
    {
        bytes_.push_back(static_cast<uint8_t>(value));
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
        return *this;
    }
    ChunkBuilder &u32(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    ChunkBuilder &f32(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    // Text and its terminating zero byte.
    ChunkBuilder &str(const std::string &value) { return text(value).u8(0); }
    // Text without a terminator.
    ChunkBuilder &text(const std::string &value)
    {
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return *this;
    }
    ChunkBuilder &raw(const std::vector<uint8_t> &data)
    {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    ChunkBuilder &zeros(size_t count)
    {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }

    ChunkBuilder &patch_u32(size_t offset, uint32_t value)
    {
        put_u32_at(offset, value);
        return *this;
    }
    ChunkBuilder &truncate(size_t size)
    {
        if (size < bytes_.size()) bytes_.resize(size);
        return *this;
    }

    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    void put_u32_at(size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;
};

// A fresh file under /tmp holding the given bytes, removed on destruction.
// Its path is short (under 20 characters), so it fits the 31-character
// name fields of loaded records whole.
struct TempFile {
    std::string path;

    explicit TempFile(const std::vector<uint8_t> &bytes)
    {
        char name[] = "/tmp/pmXXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) std::abort();
            done += static_cast<size_t>(wrote);
        }
        close(fd);
        path = name;
    }
    explicit TempFile(const ChunkBuilder &builder) : TempFile(builder.bytes()) {}
    explicit TempFile(const std::string &text) : TempFile(std::vector<uint8_t>(text.begin(), text.end())) {}
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const char *c_str() const { return path.c_str(); }
};

// ---- 3DS chunks -------------------------------------------------------------

namespace chunk3ds {

constexpr uint16_t MAIN = 0x4D4D;
constexpr uint16_t VERSION = 0x0002;
constexpr uint16_t SCENE = 0x3D3D;
constexpr uint16_t MESH_VERSION = 0x3D3E;
constexpr uint16_t MATERIAL_BLOCK = 0xAFFF;
constexpr uint16_t MATERIAL_NAME = 0xA000;
constexpr uint16_t AMBIENT = 0xA010;
constexpr uint16_t COLOR_24 = 0x0011;
constexpr uint16_t COLOR_FLOAT = 0x0010;
constexpr uint16_t TEXTURE_MAP = 0xA200;
constexpr uint16_t MAP_NAME = 0xA300;
constexpr uint16_t OBJECT = 0x4000;
constexpr uint16_t TRIANGLE_MESH = 0x4100;
constexpr uint16_t POINT_LIST = 0x4110;
constexpr uint16_t FACE_LIST = 0x4120;
constexpr uint16_t FACE_MATERIAL = 0x4130;
constexpr uint16_t SMOOTHING = 0x4150;
constexpr uint16_t MAPPING_LIST = 0x4140;
constexpr uint16_t MESH_MATRIX = 0x4160;
constexpr uint16_t LIGHT = 0x4600;
constexpr uint16_t CAMERA = 0x4700;
constexpr uint16_t VIEWPORT = 0x7001;
constexpr uint16_t KEYFRAMER = 0xB000;
constexpr uint16_t LIBRARY = 0x3DAA;

struct Face {
    uint16_t a, b, c, flags;
};

// 0x4110 with its count and X, Y, Z per point.
inline ChunkBuilder &point_list(ChunkBuilder &b, const std::vector<std::array<float, 3>> &points)
{
    b.begin(POINT_LIST).u16(static_cast<uint16_t>(points.size()));
    for (const auto &p : points) b.f32(p[0]).f32(p[1]).f32(p[2]);
    return b.end();
}

// Opens 0x4120 with its count and faces; sub-chunks (0x4130, 0x4150) may
// follow before the caller's end().
inline ChunkBuilder &begin_face_list(ChunkBuilder &b, const std::vector<Face> &faces)
{
    b.begin(FACE_LIST).u16(static_cast<uint16_t>(faces.size()));
    for (const Face &f : faces) b.u16(f.a).u16(f.b).u16(f.c).u16(f.flags);
    return b;
}

// 0x4130: material name, count and face indices.
inline ChunkBuilder &face_material(ChunkBuilder &b, const std::string &name, const std::vector<uint16_t> &faces)
{
    b.begin(FACE_MATERIAL).str(name).u16(static_cast<uint16_t>(faces.size()));
    for (uint16_t f : faces) b.u16(f);
    return b.end();
}

// 0x4140 with its count and u, v per point.
inline ChunkBuilder &mapping_list(ChunkBuilder &b, const std::vector<std::array<float, 2>> &uv)
{
    b.begin(MAPPING_LIST).u16(static_cast<uint16_t>(uv.size()));
    for (const auto &t : uv) b.f32(t[0]).f32(t[1]);
    return b.end();
}

// A whole 0xAFFF block: name, then the ambient colour and texture map when
// given (an empty map name writes no texture map chunk).
inline ChunkBuilder &material_block(ChunkBuilder &b, const std::string &name, const uint8_t *rgb = nullptr,
                                    const std::string &map = "")
{
    b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str(name).end();
    if (rgb != nullptr) b.begin(AMBIENT).begin(COLOR_24).u8(rgb[0]).u8(rgb[1]).u8(rgb[2]).end().end();
    if (!map.empty()) b.begin(TEXTURE_MAP).begin(MAP_NAME).str(map).end().end();
    return b.end();
}

} // namespace chunk3ds
