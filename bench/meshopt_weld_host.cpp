// The nearest a peer comes to the tool's conditioning of a loaded scene:
// lib3ds reads the file, and meshoptimizer welds each mesh's corners into a
// unique vertex list and builds the triangles' adjacency. Timed from outside
// as a fresh process beside `polymesh condition` on the same file.
//   meshopt_weld_host FILE.3ds
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <meshoptimizer.h>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: meshopt_weld_host FILE.3ds\n");
        return 2;
    }
    Lib3dsFile *file = lib3ds_file_load(argv[1]);
    if (file == nullptr) return 1;
    size_t unique = 0;
    for (Lib3dsMesh *mesh = file->meshes; mesh != nullptr; mesh = mesh->next) {
        // One corner a face corner, as the records hold them.
        std::vector<float> corners;
        corners.reserve(size_t(mesh->faces) * 9);
        for (Lib3dsDword f = 0; f < mesh->faces; ++f)
            for (int c = 0; c < 3; ++c)
                for (int axis = 0; axis < 3; ++axis)
                    corners.push_back(mesh->pointL[mesh->faceL[f].points[c]].pos[axis]);
        const size_t count = corners.size() / 3;
        std::vector<unsigned> remap(count);
        const size_t vertices =
            meshopt_generateVertexRemap(remap.data(), nullptr, count, corners.data(), count, 3 * sizeof(float));
        std::vector<float> welded(vertices * 3);
        meshopt_remapVertexBuffer(welded.data(), corners.data(), count, 3 * sizeof(float), remap.data());
        std::vector<unsigned> adjacency(count * 2);
        meshopt_generateAdjacencyIndexBuffer(adjacency.data(), remap.data(), count, welded.data(), vertices,
                                             3 * sizeof(float));
        unique += vertices;
    }
    std::printf("%zu unique vertices\n", unique);
    return 0;
}
