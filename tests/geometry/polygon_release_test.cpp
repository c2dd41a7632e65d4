// Destroying many polygons through the release cache leaves every material's
// polygon list exactly as destroying them one by one with a search does.
#include "internal.h"
#include "support/builders.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// One of two identical worlds: materials, and live polygons numbered by face_number.
struct World {
    std::vector<MATERIAL *> materials{MATERIAL_construct("stone"), MATERIAL_construct("wood"),
                                      MATERIAL_construct("glass")};
    std::vector<POLYGON *> live;

    POLYGON *add(int32_t id, int32_t material)
    {
        POLYGON *polygon = polygon_through({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        polygon->face_number = id;
        if (material < static_cast<int32_t>(materials.size())) {
            POLYGON_assign_material(polygon, materials[material]);
        } else {
            // A material that does not list the polygon.
            polygon->material = materials[material - materials.size()];
        }
        live.push_back(polygon);
        return polygon;
    }

    std::vector<std::vector<int32_t>> lists() const
    {
        std::vector<std::vector<int32_t>> out;
        for (MATERIAL *material : materials) out.push_back(face_numbers_listed_by(material));
        return out;
    }

    ~World()
    {
        for (POLYGON *polygon : live) POLYGON_destroy(polygon);
        for (MATERIAL *material : materials) MATERIAL_destroy(material);
    }
};

} // namespace

TEST(PolygonDestroyCached, ListsMatchOneSearchPerPolygonOnRandomSequences)
{
    for (uint32_t seed = 0; seed < 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        World plain, cached;
        POLYGON_release_cache cache;
        int32_t next_id = 0;
        auto add_both = [&](bool record) {
            // Mostly listed materials; now and then one that does not list it.
            int32_t material = random() % 8 == 0 ? 3 + int32_t(random() % 3) : int32_t(random() % 3);
            plain.add(next_id, material);
            POLYGON *polygon = cached.add(next_id, material);
            ++next_id;
            if (record) POLYGON_cache_new_polygon(cache, polygon);
        };
        for (int i = int(random() % 30); i > 0; --i) add_both(false);
        for (int step = 0; step < 80; ++step) {
            if (plain.live.empty() || random() % 3 == 0) {
                // New polygons join at the head, recorded or not.
                add_both(random() % 2 == 0);
            } else {
                size_t pick = random() % plain.live.size();
                POLYGON_destroy(plain.live[pick]);
                POLYGON_destroy_cached(cache, cached.live[pick]);
                plain.live.erase(plain.live.begin() + long(pick));
                cached.live.erase(cached.live.begin() + long(pick));
            }
            ASSERT_EQ(cached.lists(), plain.lists()) << "after step " << step;
        }
    }
}

TEST(PolygonDestroyCached, RefusesPolygonsStillHeldByAMesh)
{
    MATERIAL *material = MATERIAL_construct("stone");
    MESH *mesh = MESH_construct();
    POLYGON *polygon = polygon_through({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    POLYGON_assign_material(polygon, material);
    MESH_add_polygon(mesh, polygon);
    POLYGON_release_cache cache;
    POLYGON_destroy_cached(cache, polygon);
    POLYGON_destroy_cached(cache, nullptr);
    EXPECT_EQ(polygon->material, material);
    EXPECT_EQ(DLLIST_length(material->polygons), 1);
    MESH_destroy(mesh);
    EXPECT_EQ(material->polygons, nullptr);
    MATERIAL_destroy(material);
}
