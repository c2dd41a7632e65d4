// ChunkBuilder: writes chunk files (.3DS scenes, .MLI libraries) in memory
// for tests, fuzz seeds and benchmarks, then to a temporary file. It is the
// library's chunk writer (format/chunk_writer.h, which lists its values and
// the helpers for damaged files) under the tests' name.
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
// The 3DS helpers below (point_list, face_list, ...) write the common chunks
// with their counts, for scenes that need many of them; the chunk
// identifiers are those of format/chunk_ids.h.
#pragma once

#include "format/chunk_ids.h"
#include "format/chunk_writer.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using ChunkBuilder = chunk3ds::ChunkWriter;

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
