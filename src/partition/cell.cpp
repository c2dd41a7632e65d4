// Grid cells: an axis-aligned box with a mesh of the source mesh's polygons
// that meet it. The cell owns its mesh record, not the polygons in it.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "partition/partition.h"

CELL *CELL_construct(MESH *mesh, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance)
{
    CELL *cell = FRAME_new_record<CELL>("CELL_construct: insufficient memory!");
    cell->type = CELL_TYPE;
    cell->min = *min;
    cell->max = *max;
    cell->face_flags = face_flags;
    cell->mesh = MESH_construct();
    // Each hit goes to the front, so the cell holds its polygons in the
    // reverse of the source order.
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        if (POLYGON_intersects_box(polygon, min, max, face_flags, tolerance)) MESH_add_polygon(cell->mesh, polygon);
    });
    return cell;
}

void CELL_destroy(CELL *cell)
{
    if (cell == nullptr) return;
    // Polygons that the source mesh or another cell still holds survive.
    MESH_destroy(cell->mesh);
    MEM_free(cell);
}
