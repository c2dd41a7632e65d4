// The reader of ASCII scene exports: lines recognised by their first
// characters, read with fixed scan formats, one triangle polygon per face
// line and the named materials found or made in the caller's list.
#include "base/base.h"
#include "geometry/geometry.h"
#include "model/model.h"
#include "import/import.h"
#include "import/scan.h"
#include "import/material_index.h"

#include <cstring>

namespace {

constexpr int32_t LINE_BUFFER_SIZE = 256;
constexpr int32_t NAME_SIZE = 32;

enum line_class {
    LINE_OTHER = 0,
    LINE_NAMED_OBJECT = 1,
    LINE_TRI_MESH = 2,
    LINE_VERTEX_LIST = 3,
    LINE_VERTEX = 4,
    LINE_FACE_LIST = 5,
    LINE_FACE = 6,
    LINE_MATERIAL = 7,
};

struct line_prefix {
    const char *text;
    std::size_t length;
    line_class kind;
};

// Compared in this order: "Vertex list:" also starts with "Vertex " and
// "Face list:" with "Face ", so the list headers come first.
constexpr line_prefix LINE_PREFIXES[] = {
    {"Named object: \"", 15, LINE_NAMED_OBJECT}, {"Tri-mesh, Vertices: ", 20, LINE_TRI_MESH},
    {"Vertex list:", 12, LINE_VERTEX_LIST},      {"Vertex ", 7, LINE_VERTEX},
    {"Face list:", 10, LINE_FACE_LIST},          {"Face ", 5, LINE_FACE},
    {"Material:\"", 10, LINE_MATERIAL},
};

// The class of a line from its first characters, exactly as written: no
// leading blanks are skipped and letter case counts. A line holding a zero
// byte ends there.
line_class classify_line(const char *line)
{
    for (const line_prefix &prefix : LINE_PREFIXES) {
        if (std::strncmp(line, prefix.text, prefix.length) == 0) return prefix.kind;
    }
    return LINE_OTHER;
}

// The name of a "Named object" line, at most 11 characters; empty when the
// quotes hold none, so an unnamed object never inherits the name before it.
void scan_object_name(const char *line, char (&name)[NAME_SIZE])
{
    char scanned[NAME_SIZE] = {};
    SCAN_line(line, "Named object: \"%11[^\"\n]", scanned);
    FRAME_copy_name(name, scanned);
}

// Everything one load works with. The stream and the per-vertex arrays are
// released when the state goes away, also when a fatal error unwinds through
// the load in builds whose process-ending step returns to its caller.
struct load_state {
    std::FILE *stream = nullptr;
    const char *file_name = nullptr;
    int32_t orientation = 0;
    char line[LINE_BUFFER_SIZE] = {};
    // The file's line that line holds (from 1; a line longer than the
    // buffer comes in several pieces of the same number).
    uint32_t line_number = 0;
    uint32_t lines_ended = 0;
    char object_name[NAME_SIZE] = {};
    bool selected = false;
    // Set by the counts line of the current object; until then its vertex
    // and face lines have nothing to go into and are skipped.
    bool has_counts = false;
    int32_t vertex_count = 0;
    int32_t face_count = 0;
    int32_t vertex_counter = 0;
    int32_t face_counter = 0;
    // Vertex and face lines read since the counts line; the slots below
    // vertex_defined have been filled by a vertex line.
    int32_t vertices_found = 0;
    int32_t faces_found = 0;
    int32_t vertex_defined = 0;
    VECTOR *positions = nullptr;
    int32_t *textured = nullptr;
    double *u = nullptr;
    double *v = nullptr;
    POLYGON *last_polygon = nullptr;
    FRAME_item_counter progress;
    // The caller's materials by name, made at the first material line.
    MATERIAL_index materials;
    bool materials_indexed = false;

    load_state() = default;
    load_state(const load_state &) = delete;
    load_state &operator=(const load_state &) = delete;
    ~load_state()
    {
        release_arrays();
        FILE_close(stream);
    }

    void release_arrays()
    {
        MEM_free(positions);
        MEM_free(textured);
        MEM_free(u);
        MEM_free(v);
        positions = nullptr;
        textured = nullptr;
        u = nullptr;
        v = nullptr;
    }
};

// A polygon under construction. Should a fatal error unwind before the mesh
// holds it, it is destroyed with the vertices it has so far.
struct pending_polygon {
    POLYGON *polygon = POLYGON_construct();
    pending_polygon() = default;
    pending_polygon(const pending_polygon &) = delete;
    pending_polygon &operator=(const pending_polygon &) = delete;
    ~pending_polygon() { POLYGON_destroy(polygon); }
    POLYGON *release()
    {
        POLYGON *held = polygon;
        polygon = nullptr;
        return held;
    }
};

// Warns when the object whose lines end here gave fewer vertex or face
// lines than its counts line declared: what it has is loaded, but the
// file is cut short or damaged.
void check_counts(load_state &state)
{
    if (!state.selected || !state.has_counts) return;
    if (state.vertices_found < state.vertex_count) {
        MESH_report_message("\nWARNING: %s: object %s declares %d vertices, %d found", state.file_name,
                            state.object_name, state.vertex_count, state.vertices_found);
    }
    if (state.faces_found < state.face_count) {
        MESH_report_message("\nWARNING: %s: object %s declares %d faces, %d found", state.file_name, state.object_name,
                            state.face_count, state.faces_found);
    }
    state.has_counts = false;
}

void read_object_name(load_state &state, const char *object_filter)
{
    check_counts(state);
    scan_object_name(state.line, state.object_name);
    state.has_counts = false;
    if (object_filter != nullptr) state.selected = std::strcmp(state.object_name, object_filter) == 0;
    if (state.selected) {
        FRAME_report_loading_object(state.object_name);
    }
}

// A zero-filled array of count elements, or the end of the process when the
// heap cannot supply it (a negative count included).
template <class T>
T *make_array(int32_t count)
{
    return FRAME_new_array<T>(count, "insufficient memory for temp arrays");
}

// The counts of a triangle mesh and new zero-filled per-vertex arrays for
// them. A count the line does not give is 0. A negative vertex count asks
// for arrays that cannot be made.
void read_counts(load_state &state)
{
    check_counts(state);
    state.release_arrays();
    state.vertices_found = 0;
    state.faces_found = 0;
    state.vertex_defined = 0;
    state.vertex_count = 0;
    state.face_count = 0;
    SCAN_line(state.line, "Tri-mesh, Vertices: %d Faces: %d", &state.vertex_count, &state.face_count);
    state.vertex_counter = 0;
    state.face_counter = 0;
    state.has_counts = true;
    int32_t count = state.vertex_count;
    if (count == 0) return;
    state.positions = make_array<VECTOR>(count);
    state.textured = make_array<int32_t>(count);
    state.u = make_array<double>(count);
    state.v = make_array<double>(count);
}

// One vertex line into the next position slot, with the file's Y and Z
// exchanged; texture coordinates count only when the line gives both.
void read_vertex(load_state &state)
{
    if (state.vertex_counter >= state.vertex_count) MESH_report_fatal_error("%s", "extra vertex!");
    int32_t slot = state.vertex_counter;
    VECTOR &position = state.positions[slot];
    int32_t number = 0;
    bool unfit = false;
    int32_t values = SCAN_line_checked(state.line, &unfit, "Vertex %d: X:%lf Y:%lf Z:%lf U:%lf V:%lf", &number,
                                       &position.x, &position.z, &position.y, &state.u[slot], &state.v[slot]);
    // The scan stops at a number no double holds; it and the values after
    // it stay 0, as for a line that ends early, but the user is told.
    if (unfit) {
        MESH_report_message(
            "\nWARNING: %s: line %u, of object %s, holds a number that does not fit a double; it "
            "and the values after it load as 0",
            state.file_name, state.line_number, state.object_name);
    }
    state.textured[slot] = values == 6 ? 1 : 0;
    state.vertex_counter += 1;
    state.vertices_found += 1;
    if (state.vertex_counter > state.vertex_defined) state.vertex_defined = state.vertex_counter;
    state.progress.step(number);
}

// One face line into a triangle whose ring runs in the order the
// orientation chooses; every corner carries the flag of the edge from it to
// the next corner. Values the line does not give are 0.
void read_face(load_state &state, MESH *mesh)
{
    if (state.face_counter >= state.face_count) MESH_report_fatal_error("%s", "extra face!");
    uint32_t number = 0;
    uint32_t a = 0, b = 0, c = 0;
    uint32_t ab = 0, bc = 0, ca = 0;
    SCAN_line(state.line, "Face %u: A:%u B:%u C:%u AB:%u BC:%u CA:%u", &number, &a, &b, &c, &ab, &bc, &ca);
    const uint32_t vertex_count = static_cast<uint32_t>(state.vertex_count);
    if (a >= vertex_count || b >= vertex_count || c >= vertex_count) {
        MESH_report_fatal_error("%s", "ASC_load: face corner index out of range");
    }
    // A corner whose vertex line never came would get an invented position.
    const uint32_t defined = static_cast<uint32_t>(state.vertex_defined);
    if (a >= defined || b >= defined || c >= defined) {
        MESH_report_fatal_error("%s", "ASC_load: face names a vertex the file does not define!");
    }
    const uint32_t corners[3] = {state.orientation == 0 ? a : c, b, state.orientation == 0 ? c : a};
    const uint32_t edges[3] = {state.orientation == 0 ? ab : bc, state.orientation == 0 ? bc : ab, ca};

    pending_polygon pending;
    if (pending.polygon == nullptr) MESH_report_fatal_error("%s", "POLYGON_construct failed");
    POLYGON *polygon = pending.polygon;
    POLYGON_assign_orientation(polygon, state.orientation);
    FRAME_copy_name(polygon->file_name, state.file_name);
    FRAME_copy_name(polygon->object_name, state.object_name);
    polygon->face_number = static_cast<int32_t>(number);
    for (int k = 0; k < 3; ++k) {
        uint32_t corner = corners[k];
        VERTEX *vertex = VERTEX_construct(&state.positions[corner]);
        VERTEX_assign_visibility(vertex, static_cast<int32_t>(edges[k] != 0));
        if (state.textured[corner] == 1) VERTEX_assign_texture_coordinates(vertex, state.u[corner], state.v[corner]);
        FRAME_copy_name(vertex->file_name, state.file_name);
        FRAME_copy_name(vertex->object_name, state.object_name);
        vertex->file_index = static_cast<int32_t>(corner);
        // Inserting before the first vertex appends at the end of the ring.
        POLYGON_add_vertex(polygon, vertex, polygon->vertices);
    }
    MESH_add_polygon(mesh, polygon);
    state.last_polygon = pending.release();
    state.face_counter += 1;
    state.faces_found += 1;
    state.progress.step(static_cast<int32_t>(number));
}

// The material of the face read last. A line with an empty name, or one
// that comes before any face of this load, has no effect. Names are cut to
// 31 characters.
void read_material(load_state &state, DLLIST **materials)
{
    if (state.last_polygon == nullptr) return;
    char name[NAME_SIZE] = {};
    if (SCAN_line(state.line, "Material:\"%31[^ \"]", name) != 1) return;
    // As MATERIAL_add_to_list: the first material of the name in the list,
    // or a new one at its head; the index spares the search of the list.
    if (!state.materials_indexed) {
        state.materials.add_list(*materials);
        state.materials_indexed = true;
    }
    MATERIAL *material = state.materials.find(name);
    if (material == nullptr) {
        material = MATERIAL_construct(name);
        *materials = DLLIST_add_entry(*materials, material);
        state.materials.add_front(material);
    }
    POLYGON_assign_material(state.last_polygon, material);
}

// Whether the line just read is the file's last, ends without a newline and
// lacks its end: the start of a line prefix, a face line of fewer than its
// seven values, a material line without its closing quote. Such a line is
// what is left of a longer one, and its values may be cut mid-number.
bool cut_short(load_state &state, line_class kind)
{
    if (std::strchr(state.line, '\n') != nullptr || !std::feof(state.stream)) return false;
    if (kind == LINE_OTHER) {
        const std::size_t length = std::strlen(state.line);
        for (const line_prefix &prefix : LINE_PREFIXES) {
            if (length > 0 && length < prefix.length && std::strncmp(state.line, prefix.text, length) == 0) return true;
        }
        return false;
    }
    if (kind == LINE_MATERIAL) return std::strchr(state.line + 10, '"') == nullptr;
    if (kind != LINE_FACE) return false;
    uint32_t values[7] = {};
    return SCAN_line(state.line, "Face %u: A:%u B:%u C:%u AB:%u BC:%u CA:%u", &values[0], &values[1], &values[2],
                     &values[3], &values[4], &values[5], &values[6]) < 7;
}

std::FILE *open_or_fail(const char *file_name)
{
    std::FILE *stream = FILE_open(file_name, 1, 1);
    if (stream == nullptr) MESH_report_fatal_error("%s", "FILE_open failed");
    return stream;
}

// Closes the stream when a scan of the whole file is done or abandoned.
struct open_file {
    std::FILE *stream;
    explicit open_file(const char *file_name) : stream(open_or_fail(file_name)) {}
    open_file(const open_file &) = delete;
    open_file &operator=(const open_file &) = delete;
    ~open_file() { FILE_close(stream); }
};

} // namespace

void ASC_load_mesh(MESH *mesh, DLLIST **materials, const char *file_name, const char *object_name, int32_t orientation)
{
    FRAME_trace_entry("ASC_load");
    if (mesh == nullptr || materials == nullptr || file_name == nullptr) {
        MESH_report_fatal_error("%s", "ASC_load: NULL input pointer");
    }
    if (orientation != 0 && orientation != 1) MESH_report_fatal_error("%s", "ASC_load: orientation must be 0 or 1");

    load_state state;
    state.stream = open_or_fail(file_name);
    state.file_name = file_name;
    state.orientation = orientation;
    state.selected = object_name == nullptr;

    int32_t length = 0;
    while ((length = FILE_read_line(state.stream, state.line, LINE_BUFFER_SIZE)) > 0) {
        state.line_number = state.lines_ended + 1;
        if (state.line[length - 1] == '\n') ++state.lines_ended;
        line_class kind = classify_line(state.line);
        if (state.selected && state.has_counts && cut_short(state, kind)) {
            MESH_report_message("\nWARNING: %s: the last line, of object %s, is cut short and is not loaded",
                                state.file_name, state.object_name);
            break;
        }
        if (kind == LINE_NAMED_OBJECT) {
            read_object_name(state, object_name);
            continue;
        }
        if (!state.selected || kind == LINE_OTHER) continue;
        if (kind == LINE_TRI_MESH) {
            read_counts(state);
            continue;
        }
        switch (kind) {
        case LINE_VERTEX_LIST:
            state.vertex_counter = 0;
            FRAME_report_vertex_title();
            break;
        case LINE_VERTEX:
            if (state.has_counts) read_vertex(state);
            break;
        case LINE_FACE_LIST:
            state.face_counter = 0;
            FRAME_report_face_title();
            break;
        case LINE_FACE:
            if (state.has_counts) read_face(state, mesh);
            break;
        case LINE_MATERIAL:
            read_material(state, materials);
            break;
        default:
            break;
        }
    }

    check_counts(state);
    state.progress.finish();
    FILE_close(state.stream);
    state.stream = nullptr;
    state.release_arrays();
    FRAME_leave_operation("ASC_load");
}

int32_t ASC_count_mesh_objects(const char *file_name)
{
    if (file_name == nullptr) MESH_report_fatal_error("%s", "ASC_count_mesh_objects: NULL input pointer");
    open_file file(file_name);
    char line[LINE_BUFFER_SIZE] = {};
    int32_t count = 0;
    while (FILE_read_line(file.stream, line, LINE_BUFFER_SIZE) > 0) {
        if (classify_line(line) == LINE_TRI_MESH) ++count;
    }
    return count;
}

void ASC_get_mesh_object_names(const char *file_name, char **names)
{
    if (file_name == nullptr || names == nullptr) {
        MESH_report_fatal_error("%s", "ASC_get_mesh_object_names: NULL input pointer");
    }
    open_file file(file_name);
    char line[LINE_BUFFER_SIZE] = {};
    char name[NAME_SIZE] = {};
    int32_t entry = 0;
    while (FILE_read_line(file.stream, line, LINE_BUFFER_SIZE) > 0) {
        line_class kind = classify_line(line);
        if (kind == LINE_NAMED_OBJECT) scan_object_name(line, name);
        if (kind != LINE_TRI_MESH) continue;
        char *block = static_cast<char *>(MEM_alloc(1, NAME_SIZE));
        if (block == nullptr) MESH_report_fatal_error("%s", "ASC_get_mesh_object_names: insufficient memory!");
        // The text only: the block's remaining bytes stay zero.
        std::memcpy(block, name, std::strlen(name));
        names[entry++] = block;
    }
}
