// Fuzz target of the geometry: a small mesh and a sequence of operations
// built from the input's bytes (see geometry_case.h), with the records'
// invariants checked after every step.
#include "fuzz_support.h"
#include "geometry_case.h"
#include "conditioning/conditioning.h"
#include "model/model.h"
#include "geometry/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_silence_stdout();
        // Consolidation lists the polygons it marks in a scratch vector that
        // lives between calls. A host process ends at a fatal error; here the
        // harness frees what an abandoned input held, and must not free that
        // vector's storage. So the vector is grown once, before any input is
        // tracked, past what any input can mark (a few thousand polygons).
        MESH *warm = MESH_construct();
        for (int i = 0; i < 8192; ++i) {
            POLYGON *triangle = POLYGON_construct();
            for (int k = 0; k < 3; ++k) {
                VECTOR corner;
                VECTOR_initialize(&corner, i, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0);
                POLYGON_add_vertex(triangle, VERTEX_construct(&corner), triangle->vertices);
            }
            MESH_add_polygon(warm, triangle);
        }
        MESH_calculate_polygon_normals(warm);
        MESH_consolidate_into_convex_polygons(warm, 0.0, 0);
        MESH_destroy(warm);
        ready = true;
    }
    fuzz_track_begin();
    auto body = [&] { geometry_case::run(data, size); };
    if (fuzz_ends_fatally(body)) {
        // A host process ends at a fatal error; here the next input goes on
        // in the same process. A consolidation cut off mid-pass leaves its
        // pass counter and its list of marked polygons behind: passes over
        // an empty mesh run until a verifying pass clears them (counter 0),
        // while the abandoned polygons still exist; then they are freed.
        for (int pass = 0; pass < 3 && MESH_consolidation_pass_counter() != 0; ++pass) {
            MESH *empty = MESH_construct();
            MESH_consolidate_into_convex_polygons(empty, 0.0, 0);
            MESH_destroy(empty);
        }
        fuzz_release_leftovers();
    }
    fuzz_track_end();
    return 0;
}
