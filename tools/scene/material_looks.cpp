// The tool's own walk over the material blocks of a 3D Studio file. It runs
// after the library has loaded the file and reads only what the library
// leaves out, so it never ends the run: a chunk that does not fit inside
// its parent ends the walk of that parent.
#include "scene/material_looks.h"

#include "format/chunk_ids.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr long HEADER_SIZE = 6;
// Material names are read as the loaders read them: at most 31 characters.
constexpr size_t NAME_LIMIT = 31;

struct Chunk {
    uint16_t id = 0;
    long data = 0; // where its data starts
    long end = 0;  // one past its last byte
};

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

class ChunkFile {
public:
    explicit ChunkFile(const char *path) : file_(std::fopen(path, "rb"))
    {
        if (file_ && std::fseek(file_.get(), 0, SEEK_END) == 0) size_ = std::ftell(file_.get());
    }

    bool is_open() const { return file_ != nullptr && size_ >= 0; }
    long size() const { return size_; }

    // The chunk at `at` if it lies within [at, end): false at the end of
    // the parent or for a length that leaves it.
    bool chunk_at(long at, long end, Chunk *chunk)
    {
        unsigned char header[HEADER_SIZE];
        if (at + HEADER_SIZE > end || !read(at, header, sizeof header)) return false;
        uint32_t length = static_cast<uint32_t>(header[2]) | static_cast<uint32_t>(header[3]) << 8 |
                          static_cast<uint32_t>(header[4]) << 16 | static_cast<uint32_t>(header[5]) << 24;
        if (length < HEADER_SIZE || length > static_cast<uint64_t>(end - at)) return false;
        chunk->id = static_cast<uint16_t>(header[0] | header[1] << 8);
        chunk->data = at + HEADER_SIZE;
        chunk->end = at + static_cast<long>(length);
        return true;
    }

    bool read(long at, void *bytes, size_t count)
    {
        return std::fseek(file_.get(), at, SEEK_SET) == 0 && std::fread(bytes, 1, count, file_.get()) == count;
    }

private:
    std::unique_ptr<std::FILE, FileCloser> file_;
    long size_ = -1;
};

// Calls visit(chunk) for each sub-chunk of [from, end) in order.
template <class Visit>
void walk(ChunkFile &file, long from, long end, Visit visit)
{
    Chunk chunk;
    for (long at = from; file.chunk_at(at, end, &chunk); at = chunk.end) visit(chunk);
}

float float_at(const unsigned char *bytes)
{
    uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A stored fraction within 0 to 1; not a number counts as 0.
double fraction(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

// A colour chunk's red, green and blue from its first colour sub-chunk of
// the most trusted form: 24-bit, else gamma-corrected bytes, else floats,
// else gamma-corrected floats.
bool read_color(ChunkFile &file, const Chunk &parent, std::array<double, 3> *color)
{
    const uint16_t order[] = {chunk3ds::COLOR_24, chunk3ds::COLOR_24_GAMMA, chunk3ds::COLOR_FLOAT,
                              chunk3ds::COLOR_FLOAT_GAMMA};
    bool seen[4] = {false, false, false, false};
    std::array<double, 3> found[4] = {};
    walk(file, parent.data, parent.end, [&](const Chunk &chunk) {
        for (size_t kind = 0; kind < 4; ++kind) {
            if (chunk.id != order[kind] || seen[kind]) continue;
            bool bytes = chunk.id == chunk3ds::COLOR_24 || chunk.id == chunk3ds::COLOR_24_GAMMA;
            size_t need = bytes ? 3 : 12;
            unsigned char data[12];
            if (static_cast<size_t>(chunk.end - chunk.data) < need || !file.read(chunk.data, data, need)) continue;
            for (size_t i = 0; i < 3; ++i)
                found[kind][i] = bytes ? data[i] / 255.0 : fraction(static_cast<double>(float_at(data + 4 * i)));
            seen[kind] = true;
        }
    });
    for (size_t kind = 0; kind < 4; ++kind) {
        if (!seen[kind]) continue;
        *color = found[kind];
        return true;
    }
    return false;
}

// An amount chunk's percentage as a fraction, from its first percentage
// sub-chunk (a whole number or a float).
bool read_amount(ChunkFile &file, const Chunk &parent, double *amount)
{
    bool read = false;
    walk(file, parent.data, parent.end, [&](const Chunk &chunk) {
        if (read || (chunk.id != chunk3ds::PERCENT_INT && chunk.id != chunk3ds::PERCENT_FLOAT)) return;
        unsigned char data[4];
        size_t need = chunk.id == chunk3ds::PERCENT_INT ? 2 : 4;
        if (static_cast<size_t>(chunk.end - chunk.data) < need || !file.read(chunk.data, data, need)) return;
        double percent = chunk.id == chunk3ds::PERCENT_INT ? static_cast<double>(data[0] | data[1] << 8)
                                                           : static_cast<double>(float_at(data));
        *amount = fraction(percent / 100.0);
        read = true;
    });
    return read;
}

std::string read_name(ChunkFile &file, const Chunk &chunk)
{
    size_t length = std::min<size_t>(static_cast<size_t>(chunk.end - chunk.data), NAME_LIMIT);
    std::string name(length, '\0');
    if (!file.read(chunk.data, name.data(), length)) return std::string();
    name.resize(std::strlen(name.c_str()));
    return name;
}

MaterialLook read_block(ChunkFile &file, const Chunk &block)
{
    MaterialLook material;
    output::Appearance &look = material.look;
    walk(file, block.data, block.end, [&](const Chunk &chunk) {
        switch (chunk.id) {
        case chunk3ds::MATERIAL_NAME:
            // A second name starts a new material, the one the block makes.
            material = MaterialLook{read_name(file, chunk), {}};
            break;
        case chunk3ds::DIFFUSE:
            look.has_diffuse = read_color(file, chunk, &look.diffuse);
            break;
        case chunk3ds::SPECULAR:
            look.has_specular = read_color(file, chunk, &look.specular);
            break;
        case chunk3ds::SHININESS:
            look.has_shininess = read_amount(file, chunk, &look.shininess);
            break;
        case chunk3ds::TRANSPARENCY:
            if (!read_amount(file, chunk, &look.transparency)) look.transparency = 0.0;
            break;
        case chunk3ds::TWO_SIDED:
            look.two_sided = true;
            break;
        default:
            break;
        }
    });
    return material;
}

} // namespace

std::vector<MaterialLook> tool_read_material_looks(const char *path)
{
    std::vector<MaterialLook> looks;
    ChunkFile file(path);
    if (!file.is_open()) return looks;
    Chunk top;
    // A top chunk longer than the file is read as far as the file goes.
    if (!file.chunk_at(0, LONG_MAX, &top)) return looks;
    top.end = std::min(top.end, file.size());
    Chunk blocks = top;
    if (top.id == chunk3ds::MAIN) {
        // The loader reads the first scene chunk only.
        bool found = false;
        walk(file, top.data, top.end, [&](const Chunk &chunk) {
            if (found || chunk.id != chunk3ds::SCENE) return;
            blocks = chunk;
            found = true;
        });
        if (!found) return looks;
    } else if (top.id != chunk3ds::LIBRARY) {
        return looks;
    }
    walk(file, blocks.data, blocks.end, [&](const Chunk &chunk) {
        if (chunk.id == chunk3ds::MATERIAL_BLOCK) looks.push_back(read_block(file, chunk));
    });
    return looks;
}
