// The .3DS scene reader: materials into the caller's list, one triangle per
// face of each triangle-mesh object into the caller's mesh, and the count and
// names of the triangle-mesh objects.
//
// The file is read once, forward only. Each list (points, faces, mapping
// coordinates, face-material indices) is read with one call into a buffer
// and checked against its count and against the arrays it indexes before any
// record is made from it, so a malformed list ends the process before the
// host's mesh has seen any of its polygons.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "import/import.h"
#include "import/material_index.h"
#include "format/chunk_ids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t NAME_SIZE = 32;
constexpr uint32_t POINT_SIZE = 12;
constexpr uint32_t FACE_SIZE = 8;
constexpr uint32_t MAPPING_SIZE = 8;

const char *const NO_TEMP_MEMORY = "insufficient memory for temp arrays";
const char *const CORNER_OUT_OF_RANGE = "3DS_load: face corner index out of range!";

uint16_t get_u16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

float get_f32(const unsigned char *p)
{
    uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads a name into a 32-byte buffer, always terminated. A longer name is
// cut to 31 characters and the rest of it, up to its zero byte, is consumed
// so that the data after the name is read from its own place.
void read_name(CHUNK_FILE *file, CHUNK *chunk, char *name)
{
    std::memset(name, 0, NAME_SIZE);
    CHUNK_read_string(file, chunk, name, NAME_SIZE);
    if (std::memchr(name, 0, NAME_SIZE) != nullptr) return;
    name[NAME_SIZE - 1] = '\0';
    char rest = 1;
    while (rest != 0 && CHUNK_read_data(file, chunk, &rest, 1) == 1) {
    }
}

// Reads a uint16; false when the chunk or the file ends first.
bool read_u16(CHUNK_FILE *file, CHUNK *chunk, uint16_t *value)
{
    unsigned char bytes[2];
    if (CHUNK_read_data(file, chunk, bytes, 2) != 2) return false;
    *value = get_u16(bytes);
    return true;
}

// A zero-filled temp array of count items, null for a count of 0.
template <class T>
T *new_array(uint32_t count)
{
    if (count == 0) return nullptr;
    return FRAME_new_array<T>(static_cast<int32_t>(count), NO_TEMP_MEMORY);
}

// Reads a list's count and then its count items of item_size bytes with
// one read into the buffer (grown as needed). Ends the process with the
// message when the chunk or the file holds fewer bytes than the count says.
uint16_t read_list(CHUNK_FILE *file, CHUNK *chunk, uint32_t item_size, unsigned char *&buffer, uint32_t &capacity,
                   const char *short_message)
{
    uint16_t count = 0;
    if (!read_u16(file, chunk, &count)) MESH_report_fatal_error("%s", short_message);
    const uint32_t bytes = count * item_size;
    if (bytes > capacity) {
        MEM_free(buffer);
        buffer = new_array<unsigned char>(bytes);
        capacity = bytes;
    }
    if (bytes > 0 && CHUNK_read_data(file, chunk, buffer, bytes) != bytes) MESH_report_fatal_error("%s", short_message);
    return count;
}

// The first sub-chunk of parent with the identifier, or null; the records
// passed over are released.
CHUNK *find_subchunk(CHUNK_FILE *file, CHUNK *parent, uint16_t id)
{
    CHUNK *chunk = CHUNK_read_first_subchunk(file, parent);
    while (chunk != nullptr && chunk->id != id) chunk = CHUNK_read_next(file, chunk, 1);
    return chunk;
}

// A colour component of a float colour chunk as a byte: 0 to 1 maps onto
// 0 to 255, rounded; values outside are clamped and NaN gives 0.
uint8_t color_byte(float component)
{
    const double value = static_cast<double>(component);
    if (std::isnan(value)) return 0;
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// The red, green and blue bytes of an ambient colour chunk. The first 24-bit
// colour chunk (0x0011) is taken as soon as the walk meets it, and one too
// short for its 3 bytes ends the process, as it always did. Otherwise the
// first chunk of each of the other colour forms is kept as the walk passes
// it, and the colour comes from the gamma-corrected bytes (0x0012), else the
// floats (0x0010), else the gamma-corrected floats (0x0013); a kept chunk too
// short for its data counts as absent. Without any colour to read, the
// process ends.
void read_ambient_color(CHUNK_FILE *file, CHUNK *ambient, uint8_t (&rgb)[3])
{
    const char *const invalid = "Invalid material chunk: ambient color";
    enum { GAMMA_24, FLOAT, FLOAT_GAMMA, KINDS };
    bool seen[KINDS] = {};
    bool usable[KINDS] = {};
    uint8_t kept[KINDS][3] = {};
    for (CHUNK *color = CHUNK_read_first_subchunk(file, ambient); color != nullptr;
         color = CHUNK_read_next(file, color, 1)) {
        if (color->id == chunk3ds::COLOR_24) {
            const bool whole = CHUNK_read_data(file, color, rgb, 3) == 3;
            CHUNK_release(color);
            if (!whole) MESH_report_fatal_error("%s", invalid);
            return;
        }
        int kind = KINDS;
        if (color->id == chunk3ds::COLOR_24_GAMMA) kind = GAMMA_24;
        if (color->id == chunk3ds::COLOR_FLOAT) kind = FLOAT;
        if (color->id == chunk3ds::COLOR_FLOAT_GAMMA) kind = FLOAT_GAMMA;
        if (kind == KINDS || seen[kind]) continue;
        seen[kind] = true;
        if (kind == GAMMA_24) {
            usable[kind] = CHUNK_read_data(file, color, kept[kind], 3) == 3;
            continue;
        }
        unsigned char data[12];
        usable[kind] = CHUNK_read_data(file, color, data, 12) == 12;
        for (int i = 0; usable[kind] && i < 3; ++i) kept[kind][i] = color_byte(get_f32(data + 4 * i));
    }
    for (int kind : {GAMMA_24, FLOAT, FLOAT_GAMMA}) {
        if (!usable[kind]) continue;
        std::memcpy(rgb, kept[kind], 3);
        return;
    }
    MESH_report_fatal_error("%s", invalid);
}

// An open scene: the file and the records of its main and scene chunks,
// released when the scene goes away, also when a fatal error unwinds through
// the reader in builds whose process-ending step returns to its caller.
struct Scene {
    // Opens the file and finds the first scene chunk of its main chunk, or
    // ends the process with the message of the step that failed. A given
    // material list is emptied once the main chunk is known to be there.
    explicit Scene(const char *file_name, DLLIST **materials = nullptr)
    {
        file = CHUNK_file_open(file_name, 1, 1);
        if (file == nullptr) MESH_report_fatal_error("CHUNK_file_open failed");
        main = CHUNK_read_next(file, nullptr, 0);
        if (main == nullptr || main->id != chunk3ds::MAIN)
            MESH_report_fatal_error("Not a valid 3DS file, '%s'.\n", file_name);
        if (materials != nullptr) *materials = nullptr;
        scene = find_subchunk(file, main, chunk3ds::SCENE);
        if (scene == nullptr) MESH_report_fatal_error("Error in 3DS file: no MESH section!");
    }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;
    ~Scene()
    {
        CHUNK_release(scene);
        CHUNK_release(main);
        CHUNK_file_close(file);
    }

    CHUNK_FILE *file = nullptr;
    CHUNK *main = nullptr;
    CHUNK *scene = nullptr;
};

// Says once per file what a damaged chunk kept the walk from reading: the
// chunk reader refused a header and ended that walk early, and everything
// after it in the enclosing chunk is left out. The object is the one whose
// chunks were being read, or null outside any object.
void warn_if_damaged(CHUNK_FILE *file, const char *file_name, const char *object, bool &warned)
{
    if (file->damage == CHUNK_INTACT || warned) return;
    warned = true;
    char where[64];
    if (object != nullptr) {
        std::snprintf(where, sizeof where, "in object \"%.31s\"", object);
    } else {
        std::snprintf(where, sizeof where, "outside any object");
    }
    switch (file->damage) {
    case CHUNK_FILE_ENDS:
        MESH_report_message(
            "\nWARNING: %s is cut short: the file ends at offset %u inside chunk 0x%04X %s; "
            "the rest is not loaded",
            file_name, file->damage_offset, file->damage_parent_id, where);
        break;
    case CHUNK_PAST_PARENT:
        MESH_report_message(
            "\nWARNING: %s: chunk 0x%04X at offset %u of length %u runs past the end of chunk "
            "0x%04X %s; the rest of that chunk is not loaded",
            file_name, file->damage_id, file->damage_offset, file->damage_length, file->damage_parent_id, where);
        break;
    default:
        MESH_report_message(
            "\nWARNING: %s: chunk 0x%04X at offset %u has length %u, shorter than its header, %s; "
            "the rest of chunk 0x%04X is not loaded",
            file_name, file->damage_id, file->damage_offset, file->damage_length, where, file->damage_parent_id);
        break;
    }
}

// The per-object state of one triangle-mesh chunk. Its arrays are released
// when the state goes away, as the scene's records are.
struct MeshState {
    MeshState() = default;
    MeshState(const MeshState &) = delete;
    MeshState &operator=(const MeshState &) = delete;
    ~MeshState() { release(); }

    CHUNK_FILE *file = nullptr;
    const char *object_name = nullptr;
    MESH *mesh = nullptr;
    int32_t orientation = 0;
    DLLIST *materials = nullptr;
    const MATERIAL_index *index = nullptr;

    uint32_t vertex_count = 0;
    uint32_t face_count = 0;
    VECTOR *positions = nullptr;
    double *u = nullptr;
    double *v = nullptr;
    POLYGON **polygons = nullptr;
    bool mapped = false;
    // The face-material groups of the last face list: how many were read,
    // the first one's count, and from the second on, per face, the number
    // of the group that named it first (0: none yet).
    uint32_t groups_read = 0;
    uint16_t first_group_count = 0;
    uint32_t *claimed = nullptr;

    unsigned char *buffer = nullptr;
    uint32_t capacity = 0;
    FRAME_item_counter progress;

    void release()
    {
        MEM_free(positions);
        MEM_free(u);
        MEM_free(v);
        MEM_free(polygons);
        MEM_free(buffer);
        MEM_free(claimed);
        positions = nullptr;
        u = v = nullptr;
        polygons = nullptr;
        buffer = nullptr;
        claimed = nullptr;
    }
};

void read_point_list(MeshState &s, CHUNK *chunk)
{
    const uint16_t count =
        read_list(s.file, chunk, POINT_SIZE, s.buffer, s.capacity, "3DS_load: point list shorter than its count!");
    MEM_free(s.positions);
    MEM_free(s.u);
    MEM_free(s.v);
    s.positions = nullptr;
    s.u = s.v = nullptr;
    s.vertex_count = count;
    s.positions = new_array<VECTOR>(count);
    s.u = new_array<double>(count);
    s.v = new_array<double>(count);

    FRAME_report_vertex_title();
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *p = s.buffer + i * POINT_SIZE;
        // The file's Y and Z are exchanged.
        s.positions[i].x = get_f32(p);
        s.positions[i].y = get_f32(p + 8);
        s.positions[i].z = get_f32(p + 4);
    }
    // Nothing above can fail or print, so the points' numbers go out at once.
    s.progress.step_run(0, static_cast<int32_t>(count));
    s.progress.finish();
}

void read_mapping_list(MeshState &s, CHUNK *chunk)
{
    uint16_t count = 0;
    if (!read_u16(s.file, chunk, &count) || count != s.vertex_count) {
        MESH_report_fatal_error("Error in input file: invalid number of texture coords");
    }
    const uint32_t bytes = count * MAPPING_SIZE;
    if (bytes > s.capacity) {
        MEM_free(s.buffer);
        s.buffer = new_array<unsigned char>(bytes);
        s.capacity = bytes;
    }
    if (bytes > 0 && CHUNK_read_data(s.file, chunk, s.buffer, bytes) != bytes) {
        MESH_report_fatal_error("3DS_load: mapping list shorter than its count!");
    }
    for (uint32_t i = 0; i < count; ++i) {
        s.u[i] = get_f32(s.buffer + i * MAPPING_SIZE);
        s.v[i] = get_f32(s.buffer + i * MAPPING_SIZE + 4);
    }
    s.mapped = true;

    // Faces read before the mapping list get their coordinates now. A point
    // list read after them may have fewer points than they name.
    for (uint32_t f = 0; f < s.face_count; ++f) {
        POLYGON_for_each_vertex(s.polygons[f], [&](VERTEX *vertex) {
            const uint32_t k = static_cast<uint32_t>(vertex->file_index);
            if (k >= s.vertex_count) MESH_report_fatal_error("%s", CORNER_OUT_OF_RANGE);
            VERTEX_assign_texture_coordinates(vertex, s.u[k], s.v[k]);
        });
    }
}

// Applies the next face-material group of the last face list. Groups apply
// in file order, each to its listed faces in turn; a face named by an
// earlier group of the list keeps what that group gave it, also when that
// was no material. The faces' claims are kept from the second group on:
// the first group's list is still in the buffer when the second begins, so
// a face list with one group allocates nothing for them.
void read_face_materials(MeshState &s, CHUNK *chunk)
{
    const uint32_t group = ++s.groups_read;
    if (group == 2 && s.face_count > 0) {
        s.claimed = new_array<uint32_t>(s.face_count);
        for (uint32_t i = 0; i < s.first_group_count; ++i) s.claimed[get_u16(s.buffer + 2 * i)] = 1;
    }
    const char *const short_message = "3DS_load: face material list shorter than its count!";
    char name[NAME_SIZE];
    read_name(s.file, chunk, name);
    const uint16_t count = read_list(s.file, chunk, 2, s.buffer, s.capacity, short_message);
    if (group == 1) s.first_group_count = count;
    // A face list without faces has none to give a material: exporters
    // that leave out faces they cannot write as triangles (points, lines)
    // still list them in the group, which then names nothing there is.
    if (count == 0 || s.face_count == 0) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (get_u16(s.buffer + 2 * i) >= s.face_count) {
            MESH_report_fatal_error("3DS_load: face material index out of range!");
        }
    }
    // The index answers as a search of the list from its head would.
    MATERIAL *material = s.index->find(name);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t face = get_u16(s.buffer + 2 * i);
        if (s.claimed != nullptr) {
            if (s.claimed[face] != 0 && s.claimed[face] != group) continue;
            s.claimed[face] = group;
        }
        POLYGON_assign_material(s.polygons[face], material);
    }
}

void read_face_list(MeshState &s, CHUNK *chunk)
{
    const uint16_t count =
        read_list(s.file, chunk, FACE_SIZE, s.buffer, s.capacity, "3DS_load: face list shorter than its count!");
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *p = s.buffer + i * FACE_SIZE;
        if (get_u16(p) >= s.vertex_count || get_u16(p + 2) >= s.vertex_count || get_u16(p + 4) >= s.vertex_count) {
            MESH_report_fatal_error("%s", CORNER_OUT_OF_RANGE);
        }
    }
    MEM_free(s.polygons);
    s.polygons = nullptr;
    s.face_count = count;
    s.polygons = new_array<POLYGON *>(count);

    FRAME_report_face_title();
    for (uint32_t i = 0; i < count; ++i) {
        POLYGON *polygon = POLYGON_construct();
        if (polygon == nullptr) MESH_report_fatal_error("POLYGON_construct failed");
        POLYGON_assign_orientation(polygon, s.orientation);
        std::memcpy(polygon->file_name, s.file->name, sizeof polygon->file_name);
        std::memcpy(polygon->object_name, s.object_name, sizeof polygon->object_name);
        polygon->face_number = static_cast<int32_t>(i);
        s.polygons[i] = polygon;

        const unsigned char *p = s.buffer + i * FACE_SIZE;
        const uint16_t a = get_u16(p), b = get_u16(p + 2), c = get_u16(p + 4), flags = get_u16(p + 6);
        // Each corner carries the visibility of the edge from it to the next.
        uint16_t corners[3];
        uint16_t edges[3];
        if (s.orientation == 0) {
            corners[0] = a, corners[1] = b, corners[2] = c;
            edges[0] = flags & chunk3ds::FACE_EDGE_AB_VISIBLE;
            edges[1] = flags & chunk3ds::FACE_EDGE_BC_VISIBLE;
            edges[2] = flags & chunk3ds::FACE_EDGE_CA_VISIBLE;
        } else {
            corners[0] = c, corners[1] = b, corners[2] = a;
            edges[0] = flags & chunk3ds::FACE_EDGE_BC_VISIBLE;
            edges[1] = flags & chunk3ds::FACE_EDGE_AB_VISIBLE;
            edges[2] = flags & chunk3ds::FACE_EDGE_CA_VISIBLE;
        }
        for (int k = 0; k < 3; ++k) {
            VERTEX *vertex = VERTEX_construct(&s.positions[corners[k]]);
            VERTEX_assign_visibility(vertex, edges[k]);
            std::memcpy(vertex->file_name, s.file->name, sizeof vertex->file_name);
            std::memcpy(vertex->object_name, s.object_name, sizeof vertex->object_name);
            vertex->file_index = corners[k];
            if (s.mapped) VERTEX_assign_texture_coordinates(vertex, s.u[corners[k]], s.v[corners[k]]);
            POLYGON_add_vertex(polygon, vertex, polygon->vertices);
        }
        MESH_add_polygon(s.mesh, polygon);
        s.progress.step(static_cast<int32_t>(i));
    }
    s.progress.finish();

    s.groups_read = 0;
    s.first_group_count = 0;
    MEM_free(s.claimed);
    s.claimed = nullptr;
    for (CHUNK *sub = CHUNK_read_first_subchunk(s.file, chunk); sub != nullptr; sub = CHUNK_read_next(s.file, sub, 1)) {
        if (sub->id == chunk3ds::FACE_MATERIAL) read_face_materials(s, sub);
    }
}

// Reads one triangle-mesh chunk of the named object into the mesh.
void read_mesh(CHUNK_FILE *file, CHUNK *mesh_chunk, const char *object_name, MESH *mesh, int32_t orientation,
               DLLIST *materials, const MATERIAL_index &index)
{
    MeshState s;
    s.file = file;
    s.object_name = object_name;
    s.mesh = mesh;
    s.orientation = orientation;
    s.materials = materials;
    s.index = &index;
    for (CHUNK *chunk = CHUNK_read_first_subchunk(file, mesh_chunk); chunk != nullptr;
         chunk = CHUNK_read_next(file, chunk, 1)) {
        switch (chunk->id) {
        case chunk3ds::POINT_LIST:
            read_point_list(s, chunk);
            break;
        case chunk3ds::MAPPING_LIST:
            read_mapping_list(s, chunk);
            break;
        case chunk3ds::FACE_LIST:
            read_face_list(s, chunk);
            break;
        case chunk3ds::FACE_MATERIAL:
            MESH_report_fatal_error("\nMaterial assignments not nested\n");
        default:
            break;
        }
    }
}

// Walks the objects of the scene; for each one holding a triangle mesh
// calls found(name). Used by the count and the names operations.
template <class Found>
void walk_mesh_objects(const char *file_name, Found found)
{
    Scene s(file_name);
    for (CHUNK *chunk = CHUNK_read_first_subchunk(s.file, s.scene); chunk != nullptr;
         chunk = CHUNK_read_next(s.file, chunk, 1)) {
        if (chunk->id != chunk3ds::OBJECT) continue;
        char name[NAME_SIZE];
        read_name(s.file, chunk, name);
        CHUNK *mesh_chunk = find_subchunk(s.file, chunk, chunk3ds::TRIANGLE_MESH);
        if (mesh_chunk == nullptr) continue;
        CHUNK_release(mesh_chunk);
        found(name);
    }
}

} // namespace

MATERIAL *_3DS_read_material_block(CHUNK_FILE *file, CHUNK *chunk)
{
    if (file == nullptr || chunk == nullptr || chunk->id != chunk3ds::MATERIAL_BLOCK) return nullptr;
    MATERIAL *material = nullptr;
    for (CHUNK *sub = CHUNK_read_first_subchunk(file, chunk); sub != nullptr; sub = CHUNK_read_next(file, sub, 1)) {
        switch (sub->id) {
        case chunk3ds::MATERIAL_NAME: {
            char name[NAME_SIZE];
            read_name(file, sub, name);
            MESH_report_trace("\rMaterial Name: %s          ", name);
            // A second name starts a new material; the earlier one, never
            // handed out, is released.
            MATERIAL_destroy(material);
            material = MATERIAL_construct(name);
            break;
        }
        case chunk3ds::AMBIENT: {
            if (material == nullptr) MESH_report_fatal_error("Invalid material chunk: ambient color before name");
            uint8_t rgb[3];
            read_ambient_color(file, sub, rgb);
            const uint8_t bytes[4] = {0, rgb[0], rgb[1], rgb[2]};
            MATERIAL_assign_color(material, bytes);
            MESH_report_trace("\rMaterial Ambient: %d %d %d", rgb[0], rgb[1], rgb[2]);
            break;
        }
        case chunk3ds::TEXTURE_MAP: {
            if (material == nullptr) MESH_report_fatal_error("Invalid material chunk: texture map before name");
            CHUNK *map = find_subchunk(file, sub, chunk3ds::MAP_NAME);
            if (map == nullptr) MESH_report_fatal_error("Invalid material chunk: texture map name");
            char name[NAME_SIZE];
            read_name(file, map, name);
            MATERIAL_assign_texture_map(material, name);
            MESH_report_trace("\rMaterial Texture Map %s    ", name);
            CHUNK_release(map);
            break;
        }
        default:
            break;
        }
    }
    return material;
}

void _3DS_load_mesh(MESH *mesh, DLLIST **materials, const char *file_name, const char *object_name, int32_t orientation)
{
    FRAME_trace_entry("3DS_load");
    if (mesh == nullptr || materials == nullptr || file_name == nullptr) {
        MESH_report_fatal_error("3DS_load: NULL input pointer");
    }
    if (orientation != 0 && orientation != 1) MESH_report_fatal_error("3DS_load: orientation must be 0 or 1!");

    Scene s(file_name, materials);
    bool warned = false;
    MATERIAL_index index;
    for (CHUNK *chunk = CHUNK_read_first_subchunk(s.file, s.scene); chunk != nullptr;
         chunk = CHUNK_read_next(s.file, chunk, 1)) {
        if (chunk->id == chunk3ds::MATERIAL_BLOCK) {
            const bool intact = s.file->damage == CHUNK_INTACT;
            MATERIAL *material = _3DS_read_material_block(s.file, chunk);
            // A block the file's damage cut short is left out, with its
            // name and colour perhaps cut too.
            if (intact && s.file->damage != CHUNK_INTACT) {
                MATERIAL_destroy(material);
                continue;
            }
            // The host's list is updated at once, so it is whole at every step.
            *materials = DLLIST_add_entry(*materials, material);
            index.add_front(material);
        } else if (chunk->id == chunk3ds::OBJECT) {
            char name[NAME_SIZE];
            read_name(s.file, chunk, name);
            if (object_name != nullptr && std::strcmp(name, object_name) != 0) continue;
            CHUNK *mesh_chunk = find_subchunk(s.file, chunk, chunk3ds::TRIANGLE_MESH);
            if (mesh_chunk != nullptr) {
                FRAME_report_loading_object(name);
                read_mesh(s.file, mesh_chunk, name, mesh, orientation, *materials, index);
                CHUNK_release(mesh_chunk);
            }
            warn_if_damaged(s.file, file_name, name, warned);
        }
    }
    warn_if_damaged(s.file, file_name, nullptr, warned);
    FRAME_leave_operation("3DS_load");
}

int32_t _3DS_count_mesh_objects(const char *file_name)
{
    int32_t count = 0;
    walk_mesh_objects(file_name, [&](const char *) { ++count; });
    return count;
}

void _3DS_get_mesh_object_names(const char *file_name, char **names)
{
    if (names == nullptr) MESH_report_fatal_error("3DS_get_mesh_object_names: NULL input pointer");
    int32_t next = 0;
    walk_mesh_objects(file_name, [&](const char *name) {
        char *block = static_cast<char *>(MEM_alloc(1, static_cast<int32_t>(NAME_SIZE)));
        if (block == nullptr) MESH_report_fatal_error("3DS_get_mesh_object_names: insufficient memory!");
        std::memcpy(block, name, NAME_SIZE);
        names[next++] = block;
    });
}
