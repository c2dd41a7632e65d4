// polymesh condition: runs the usual conditioning pipeline over a scene and
// prints the polygon count before and after each step, using only the
// exported interface. The library's own progress texts appear in between.
#include "polymesh.h"
#include "polymesh_tool.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Positions that agree this closely per coordinate are the same point:
// shared edges, repeated corners and unique vertices.
constexpr double DEFAULT_DISTANCE = 1e-6;
// Normals and texture coordinates that agree this closely per component
// count as equal: coplanar neighbours, continuous texture seams, unique normals.
constexpr double DEFAULT_COMPONENT = 1e-4;
// Corners within this many degrees of straight count as straight.
constexpr double DEFAULT_ANGLE = 0.5;
constexpr uint32_t DEFAULT_SIDES = 8;
constexpr uint32_t FEWEST_SIDES = 3;
constexpr uint32_t MOST_SIDES = 1000000;
constexpr int32_t DEFAULT_CORNER_RULE = 0;
constexpr int32_t STRAIGHT_CORNERS_BLOCK = 2;
// Unique vertices match on position and texture coordinates.
constexpr int32_t UNIQUE_FIELDS = VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z | VERTEX_FIELD_U | VERTEX_FIELD_V;

void usage()
{
    std::fprintf(stderr,
                 "usage: polymesh condition FILE|demo [--sides N] [--angle DEGREES] [--distance D] [--corner-rule 0|2]\n"
                 "  Computes normals, links shared edges, unlinks non-coplanar polygons, different\n"
                 "  materials and texture seams, removes repeated corners and straight edges,\n"
                 "  consolidates linked polygons into convex ones, splits polygons of more than\n"
                 "  N sides and builds the unique vertex, normal and vertex-normal lists.\n"
                 "  --sides N          most sides a polygon keeps, at least 3 (default %u)\n"
                 "  --angle DEGREES    corners this close to straight count as straight (default %g)\n"
                 "  --distance D       positions this close per coordinate are one point (default %g)\n"
                 "  --corner-rule R    0 keeps straight corners in merged polygons, 2 lets them block\n"
                 "                     the merge (default %d)\n"
                 "  Normals and texture coordinates are compared per component within %g.\n",
                 DEFAULT_SIDES, DEFAULT_ANGLE, DEFAULT_DISTANCE, DEFAULT_CORNER_RULE, DEFAULT_COMPONENT);
}

struct Settings {
    uint32_t sides = DEFAULT_SIDES;
    double angle = DEFAULT_ANGLE;
    double distance = DEFAULT_DISTANCE;
    int32_t corner_rule = DEFAULT_CORNER_RULE;
};

bool parse_sides(const char *text, uint32_t *sides)
{
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (text[0] == '\0' || errno != 0 || *end != '\0' || value < static_cast<long>(FEWEST_SIDES) ||
        value > static_cast<long>(MOST_SIDES)) {
        return false;
    }
    *sides = static_cast<uint32_t>(value);
    return true;
}

// Reads the options after FILE; false, with a message, on anything unknown
// or out of range.
bool parse_settings(int argc, char **argv, Settings *settings)
{
    for (int i = 2; i < argc; i += 2) {
        const char *name = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "polymesh condition: %s needs a value\n", name);
            return false;
        }
        const char *value = argv[i + 1];
        double number = 0.0;
        if (std::strcmp(name, "--sides") == 0) {
            if (!parse_sides(value, &settings->sides)) {
                std::fprintf(stderr, "polymesh condition: the side limit must be a whole number from %u to %u: %s\n",
                             FEWEST_SIDES, MOST_SIDES, value);
                return false;
            }
        } else if (std::strcmp(name, "--angle") == 0) {
            if (!tool_parse_number(value, &number) || number < 0.0 || number > 90.0) {
                std::fprintf(stderr, "polymesh condition: the angle must be a number from 0 to 90: %s\n", value);
                return false;
            }
            settings->angle = number;
        } else if (std::strcmp(name, "--distance") == 0) {
            if (!tool_parse_number(value, &number) || number < 0.0) {
                std::fprintf(stderr, "polymesh condition: the distance must be a number of at least 0: %s\n", value);
                return false;
            }
            settings->distance = number;
        } else if (std::strcmp(name, "--corner-rule") == 0) {
            if (std::strcmp(value, "0") == 0) {
                settings->corner_rule = 0;
            } else if (std::strcmp(value, "2") == 0) {
                settings->corner_rule = STRAIGHT_CORNERS_BLOCK;
            } else {
                std::fprintf(stderr, "polymesh condition: the corner rule must be 0 or 2: %s\n", value);
                return false;
            }
        } else {
            std::fprintf(stderr, "polymesh condition: unknown option %s\n", name);
            return false;
        }
    }
    return true;
}

// One line per step: its name and the polygon counts before and after it.
// The line the library left its progress text on is cleared first.
void report_step(const char *step, int32_t before, int32_t after, const char *more = "")
{
    DLL_MESH_report_clear_line();
    std::printf("%s: %d -> %d polygons%s\n", step, static_cast<int>(before), static_cast<int>(after), more);
    std::fflush(stdout);
}

template <class Step>
void run_step(MESH *mesh, const char *name, Step step)
{
    int32_t before = tool_polygon_count(mesh);
    step();
    report_step(name, before, tool_polygon_count(mesh));
}

// Builds the three unique lists, reports their lengths and releases them
// again (the vertex and normal entries belong to the mesh; the averaged
// normals are one block, held by the entry of index 0).
void build_unique_lists(MESH *mesh, double distance, double component)
{
    int32_t polygons = tool_polygon_count(mesh);
    DLLIST *vertices = DLL_MESH_build_unique_vertex_list(mesh, UNIQUE_FIELDS, distance);
    DLLIST *normals = DLL_MESH_build_unique_normal_list(mesh, component);
    // An empty mesh has no unique vertices to average normals for.
    DLLIST *vertex_normals = vertices != nullptr ? DLL_MESH_build_unique_vertex_normal_list(mesh, vertices) : nullptr;
    char more[160];
    std::snprintf(more, sizeof more, "; %d unique vertices, %d unique normals, %d vertex normals",
                  static_cast<int>(DLL_DLLIST_length(vertices)), static_cast<int>(DLL_DLLIST_length(normals)),
                  static_cast<int>(DLL_DLLIST_length(vertex_normals)));
    report_step("unique lists", polygons, tool_polygon_count(mesh), more);

    for (DLLIST *node = vertex_normals; node != nullptr; node = node->next) {
        auto *normal = static_cast<VECTOR *>(node->entry);
        if (normal->index == 0) {
            DLL_MEM_free(normal);
            break;
        }
    }
    DLL_DLLIST_destroy(vertex_normals);
    DLL_DLLIST_destroy(normals);
    DLL_DLLIST_destroy(vertices);
}

} // namespace

int tool_condition(int argc, char **argv)
{
    if (argc < 2) {
        usage();
        return 2;
    }
    Settings settings;
    if (!parse_settings(argc, argv, &settings)) {
        usage();
        return 2;
    }
    bool demo = std::strcmp(argv[1], "demo") == 0;
    DLLIST *materials = nullptr;
    MESH *mesh = demo ? tool_demo_scene() : tool_load_scene(argv[1], &materials, nullptr);
    if (mesh == nullptr) return 2;

    if (demo)
        std::printf("Conditioning the demo scene (%d boxes)\n", tool_demo_box_count());
    else
        std::printf("Conditioning %s\n", argv[1]);
    std::printf("  side limit %u, angle %g degrees, distance %g, corner rule %d\n", settings.sides, settings.angle,
                settings.distance, static_cast<int>(settings.corner_rule));
    std::fflush(stdout);

    run_step(mesh, "normals", [&] { DLL_MESH_calculate_polygon_normals(mesh); });
    run_step(mesh, "link", [&] { DLL_MESH_link_all_adjacent_polygons(mesh, settings.distance); });
    run_step(mesh, "unlink non-coplanar",
             [&] { DLL_MESH_unlink_non_coplanar_polygons(mesh, DEFAULT_COMPONENT); });
    run_step(mesh, "unlink different materials", [&] { DLL_MESH_unlink_polygons_with_different_materials(mesh); });
    run_step(mesh, "unlink texture seams", [&] {
        DLL_MESH_unlink_polygons_with_discontinuous_texture_coordinates(mesh, DEFAULT_COMPONENT);
    });
    run_step(mesh, "repeated corners", [&] { DLL_MESH_remove_coinstant_polygon_vertices(mesh, settings.distance); });
    run_step(mesh, "straight edges", [&] { DLL_MESH_consolidate_collinear_polygon_edges(mesh, settings.angle); });
    run_step(mesh, "consolidate", [&] {
        DLL_MESH_consolidate_into_convex_polygons(mesh, settings.angle, settings.corner_rule);
    });
    run_step(mesh, "split", [&] { DLL_MESH_split_polygons_exceeding_max_sides(mesh, settings.sides); });
    build_unique_lists(mesh, settings.distance, DEFAULT_COMPONENT);

    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return 0;
}
