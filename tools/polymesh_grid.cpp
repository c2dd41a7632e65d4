// polymesh grid: cuts a scene by a regular grid, sorts the pieces into grid
// cells and prints a short summary, using only the exported interface.
#include "polymesh.h"
#include "polymesh_tool.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A polygon lying in a grid plane goes to the cell above it only.
constexpr int32_t DEFAULT_FACE_FLAGS = FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z;
// The six lowest bits, 63 in decimal: the largest value parse_face_flags accepts.
constexpr int32_t ALL_FACE_FLAGS = 0x3f;
// More cells than this would only flood the memory of a small demo.
constexpr double MAX_CELLS = 1e6;

void usage()
{
    std::fprintf(stderr, "usage: polymesh grid FILE|demo SPACING [tolerance] [face-flags]\n");
}

bool parse_face_flags(const char *text, int32_t *flags)
{
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the prefix choose the notation: 21 and 0x15 give the same flags, while 010 is
    // octal and gives 8.
    long value = std::strtol(text, &end, 0);
    // An empty text needs its own test, since strtol then leaves end on the terminator as if all
    // had been read.
    if (text[0] == '\0' || errno != 0 || *end != '\0' || value < 0 || value > ALL_FACE_FLAGS) return false;
    *flags = static_cast<int32_t>(value);
    return true;
}

// The number of grid boxes over the mesh's bounding box, at most one more
// per axis than the box's extent divided by the spacing.
double cell_estimate(MESH *mesh, double spacing)
{
    VECTOR low, high;
    DLL_VECTOR_initialize(&low, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&high, 0.0, 0.0, 0.0);
    DLL_MESH_get_bounding_box(mesh, &low, &high);
    double estimate = 1.0;
    const double extents[] = {high.x - low.x, high.y - low.y, high.z - low.z};
    // An extent of 10 with spacing 4 spans 2.5 steps and can touch four boxes when it starts late
    // in one, which is floor(2.5) + 2. A flat axis counts as 2. The product stays in double, so a
    // tiny spacing gives a huge estimate instead of overflowing an integer.
    for (double extent : extents) estimate *= std::floor(extent / spacing) + 2.0;
    return estimate;
}

} // namespace

int tool_grid(int argc, char **argv)
{
    if (argc < 3 || argc > 5) {
        usage();
        return 2;
    }
    bool demo = std::strcmp(argv[1], "demo") == 0;
    double spacing = 0.0;
    // Zero must be refused here because cell_estimate divides by the spacing.
    if (!tool_parse_number(argv[2], &spacing) || spacing <= 0.0) {
        std::fprintf(stderr, "polymesh grid: the spacing must be a number greater than 0: %s\n", argv[2]);
        return 2;
    }
    double tolerance = 1e-6;
    if (argc > 3 && (!tool_parse_number(argv[3], &tolerance) || tolerance < 0.0)) {
        std::fprintf(stderr, "polymesh grid: the tolerance must be a number of at least 0: %s\n", argv[3]);
        return 2;
    }
    int32_t face_flags = DEFAULT_FACE_FLAGS;
    if (argc > 4 && !parse_face_flags(argv[4], &face_flags)) {
        std::fprintf(stderr, "polymesh grid: the face flags must be a number from 0 to 63: %s\n", argv[4]);
        return 2;
    }

    DLLIST *materials = nullptr;
    MESH *mesh = tool_open_scene(argv[1], &materials);
    if (mesh == nullptr) return 2;
    // Checked before any cutting starts, while the mesh and materials are all there is to release.
    if (cell_estimate(mesh, spacing) > MAX_CELLS) {
        std::fprintf(stderr, "polymesh grid: the spacing %g gives more than %.0f cells\n", spacing, MAX_CELLS);
        DLL_MESH_destroy(mesh);
        DLL_MATERIAL_destroy_list(materials);
        return 2;
    }

    // The grid is anchored at the coordinate origin, not at the scene's lowest corner, so the
    // scene may begin anywhere inside a box; the estimate above allows for that.
    VECTOR origin, step;
    DLL_VECTOR_initialize(&origin, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&step, spacing, spacing, spacing);
    int32_t before = tool_polygon_count(mesh);
    // The cut changes the mesh itself, hence the counts on either side of it.
    DLL_MESH_partition_with_3D_grid(mesh, &origin, &step, tolerance);
    int32_t after = tool_polygon_count(mesh);

    // Sorting takes the same origin, step and tolerance as the cut, so that the pieces fit the
    // cells; other values would leave polygons crossing cell borders.
    DLLIST *cells = DLL_MESH_subdivide_using_3D_grid(mesh, &origin, &step, face_flags, tolerance);
    int32_t cell_count = 0;
    int32_t non_empty = 0;
    int32_t fewest = 0;
    int32_t most = 0;
    int64_t held = 0;
    for (DLLIST *node = cells; node != nullptr; node = node->next) {
        int32_t count = tool_polygon_count(static_cast<CELL *>(node->entry)->mesh);
        // The first cell sets the minimum, as the starting 0 would otherwise win over every count.
        // Cells holding 3, 0 and 5 polygons give fewest 0, most 5, two non-empty and a mean of 8 /
        // 3, printed as 2.67.
        if (cell_count == 0 || count < fewest) fewest = count;
        if (count > most) most = count;
        if (count > 0) ++non_empty;
        held += count;
        ++cell_count;
    }
    // Without cells the mean is 0 rather than a division by zero.
    double mean = cell_count > 0 ? static_cast<double>(held) / cell_count : 0.0;

    if (demo)
        std::printf("Grid over the demo scene (%d boxes)\n", tool_demo_box_count());
    else
        std::printf("Grid over %s\n", argv[1]);
    std::printf("  spacing:           %g\n", spacing);
    std::printf("  tolerance:         %g\n", tolerance);
    std::printf("  face flags:        %d\n", static_cast<int>(face_flags));
    std::printf("  polygons before:   %d\n", static_cast<int>(before));
    std::printf("  polygons after:    %d\n", static_cast<int>(after));
    std::printf("  cells:             %d (%d non-empty)\n", static_cast<int>(cell_count), static_cast<int>(non_empty));
    std::printf("  polygons per cell: min %d, max %d, mean %.2f\n", static_cast<int>(fewest), static_cast<int>(most),
                mean);

    // The cells are reached through the list's nodes, so they are destroyed first and the list
    // after them.
    for (DLLIST *node = cells; node != nullptr; node = node->next) DLL_CELL_destroy(static_cast<CELL *>(node->entry));
    DLL_DLLIST_destroy(cells);
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return 0;
}
