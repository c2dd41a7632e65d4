// Materials: construction, attributes, duplication, the polygon list kept in
// step with the polygons, and material lists searched by exact name.
#include "internal.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects the entries from front to back, so that one comparison checks identity, order and
// length of a list together.
std::vector<void *> entries_of(DLLIST *list)
{
    std::vector<void *> out;
    for (DLLIST *node = list; node != nullptr; node = node->next) out.push_back(node->entry);
    return out;
}

// Repeats a to z, so position 26 is 'a' again. A shorter result is always the beginning of a
// longer one, which lets long_name(31) stand for the cut form of long_name(50).
const std::string long_name(size_t length)
{
    std::string name;
    for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
    return name;
}

// GoogleTest runs suites whose names end in DeathTest before the others, which is why tests with
// fatal checks carry that ending.
TEST(MaterialDeathTest, ConstructSetsTheTagAndAName)
{
    MATERIAL *material = MATERIAL_construct("brick");
    EXPECT_EQ(material->type, MATERIAL_TYPE);
    EXPECT_STREQ(material->name, "brick");
    EXPECT_EQ(material->index, 0);
    EXPECT_EQ(material->flags, 0);
    EXPECT_EQ(material->texture_map[0], '\0');
    EXPECT_EQ(material->polygons, nullptr);
    EXPECT_EQ(material->reserved, 0);
    MATERIAL_destroy(material);

    // A name longer than 31 characters keeps its first 31 and its terminator.
    const std::string name = long_name(40);
    material = MATERIAL_construct(name.c_str());
    EXPECT_EQ(std::string(material->name), name.substr(0, 31));
    EXPECT_EQ(material->name[31], '\0');
    MATERIAL_destroy(material);

    EXPECT_FATAL(MATERIAL_construct(nullptr), "MATERIAL_construct: null input pointer!");
}

TEST(Material, AssignTextureMapAndColor)
{
    MATERIAL *material = MATERIAL_construct("stone");
    // Texture map names are cut like material names: of 50 characters the first 31 stay.
    MATERIAL_assign_texture_map(material, long_name(50).c_str());
    EXPECT_EQ(std::string(material->texture_map), long_name(31));
    EXPECT_EQ(material->flags, MATERIAL_FLAG_TEXTURE_MAP);
    // A shorter map replaces the longer one completely.
    MATERIAL_assign_texture_map(material, "a.gif");
    EXPECT_STREQ(material->texture_map, "a.gif");

    const uint8_t color[4] = {0xff, 0x10, 0x20, 0x30};
    MATERIAL_assign_color(material, color);
    EXPECT_EQ(std::memcmp(material->color, color, 4), 0);
    // The colour flag joins the texture map flag set earlier; assigning one attribute must not
    // clear the other.
    EXPECT_EQ(material->flags, MATERIAL_FLAG_TEXTURE_MAP | MATERIAL_FLAG_COLOR);

    // Null arguments change nothing.
    MATERIAL_assign_texture_map(material, nullptr);
    MATERIAL_assign_color(material, nullptr);
    MATERIAL_assign_texture_map(nullptr, "x.gif");
    MATERIAL_assign_color(nullptr, color);
    EXPECT_STREQ(material->texture_map, "a.gif");
    EXPECT_EQ(std::memcmp(material->color, color, 4), 0);

    // Starts from flags of 0, so the check shows that assigning a colour sets its own bit and
    // nothing else.
    MATERIAL *fresh = MATERIAL_construct("plain");
    MATERIAL_assign_color(fresh, color);
    EXPECT_EQ(fresh->flags, MATERIAL_FLAG_COLOR);
    MATERIAL_destroy(fresh);
    MATERIAL_destroy(material);
}

TEST(MaterialDeathTest, DuplicateCopiesTheSetAttributesButNoPolygons)
{
    MATERIAL *source = MATERIAL_construct("glass");
    MATERIAL_assign_texture_map(source, "glass.gif");
    const uint8_t color[4] = {1, 2, 3, 4};
    MATERIAL_assign_color(source, color);
    // Values other than 0 tell the two fields apart after duplication: reserved arrives as 99,
    // while index starts again at 0.
    source->reserved = 99;
    source->index = 7;
    POLYGON *polygon = POLYGON_construct();
    // Gives the source a polygon in its list. Without it, the null list expected in the copy would
    // prove nothing.
    POLYGON_assign_material(polygon, source);

    MATERIAL *copy = MATERIAL_duplicate(source);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->type, MATERIAL_TYPE);
    EXPECT_STREQ(copy->name, "glass");
    EXPECT_EQ(copy->flags, MATERIAL_FLAG_TEXTURE_MAP | MATERIAL_FLAG_COLOR);
    EXPECT_STREQ(copy->texture_map, "glass.gif");
    EXPECT_EQ(std::memcmp(copy->color, color, 4), 0);
    EXPECT_EQ(copy->reserved, 99);
    EXPECT_EQ(copy->index, 0);
    EXPECT_EQ(copy->polygons, nullptr);
    MATERIAL_destroy(copy);

    // Attributes whose flag is clear are not copied.
    MATERIAL *bare = MATERIAL_construct("bare");
    // Writes the field directly instead of through MATERIAL_assign_texture_map, so the name is
    // present while its flag stays clear. The duplicate goes by the flag and ends up with an empty
    // name.
    std::strcpy(bare->texture_map, "stale.gif");
    bare->color[0] = 9;
    copy = MATERIAL_duplicate(bare);
    EXPECT_EQ(copy->flags, 0);
    EXPECT_EQ(copy->texture_map[0], '\0');
    EXPECT_EQ(copy->color[0], 0);
    MATERIAL_destroy(copy);
    MATERIAL_destroy(bare);

    EXPECT_FATAL(MATERIAL_duplicate(nullptr), "MATERIAL_duplicate: input pointer is null!");
    POLYGON_destroy(polygon);
    MATERIAL_destroy(source);
}

TEST(Material, AddAndRemovePolygonLeaveThePolygonAlone)
{
    MATERIAL *material = MATERIAL_construct("wood");
    POLYGON *first = POLYGON_construct();
    POLYGON *second = POLYGON_construct();
    // Edits only the list of the material. The polygon's own material pointer stays null, unlike
    // with POLYGON_assign_material, which sets up both sides.
    MATERIAL_add_polygon(material, first);
    MATERIAL_add_polygon(material, second);
    // New entries go to the front, so the polygon added last is listed first.
    EXPECT_EQ(entries_of(material->polygons), (std::vector<void *>{second, first}));
    EXPECT_EQ(first->material, nullptr);

    // A null on either side is ignored by both calls, and the list keeps its two entries.
    MATERIAL_add_polygon(material, nullptr);
    MATERIAL_add_polygon(nullptr, first);
    MATERIAL_remove_polygon(material, nullptr);
    MATERIAL_remove_polygon(nullptr, first);
    EXPECT_EQ(DLLIST_length(material->polygons), 2);

    // Takes out the front entry first, so the head in the material must move on to the remaining
    // node; removing that one must leave the head null.
    MATERIAL_remove_polygon(material, second);
    EXPECT_EQ(entries_of(material->polygons), (std::vector<void *>{first}));
    MATERIAL_remove_polygon(material, first);
    EXPECT_EQ(material->polygons, nullptr);
    MATERIAL_remove_polygon(material, first); // not listed: quietly nothing
    EXPECT_EQ(material->polygons, nullptr);

    POLYGON_destroy(first);
    POLYGON_destroy(second);
    MATERIAL_destroy(material);
}

// ---- destroying a material ----------------------------------------------------

TEST(MaterialDestroy, DetachesEveryPolygonThatUsesIt)
{
    MATERIAL_destroy(nullptr);
    MATERIAL *material = MATERIAL_construct("metal");
    std::vector<POLYGON *> polygons;
    for (int i = 0; i < 3; ++i) {
        polygons.push_back(POLYGON_construct());
        // Sets the polygon's material and enters the polygon in the material's list, the link that
        // the destruction has to undo from both ends.
        POLYGON_assign_material(polygons.back(), material);
    }
    ASSERT_EQ(DLLIST_length(material->polygons), 3);
    MATERIAL_destroy(material);
    // The polygons outlive the material and still belong to the test. Their pointers must be null
    // by now, or destroying them would reach into the freed material.
    for (POLYGON *polygon : polygons) {
        EXPECT_EQ(polygon->material, nullptr);
        POLYGON_destroy(polygon);
    }
}

// A polygon listed by a material that it does not use (a list edited with
// MATERIAL_add_polygon) is dropped from that list only: the polygon keeps its
// own material, and that material keeps listing it.
TEST(MaterialDestroy, ListedPolygonOfAnotherMaterialIsOnlyDropped)
{
    MATERIAL *doomed = MATERIAL_construct("doomed");
    MATERIAL *other = MATERIAL_construct("other");
    POLYGON *own = POLYGON_construct();
    POLYGON *foreign = POLYGON_construct();
    POLYGON *loose = POLYGON_construct();
    POLYGON_assign_material(own, doomed);
    POLYGON_assign_material(foreign, other);
    // From here the list is built at its front. After the three additions it reads own, loose,
    // foreign, own, while only own really uses this material. Destruction must therefore compare
    // each polygon's material pointer before clearing it.
    MATERIAL_add_polygon(doomed, foreign);
    MATERIAL_add_polygon(doomed, loose); // a polygon without any material
    MATERIAL_add_polygon(doomed, own);   // listed twice: the second entry is stale

    MATERIAL_destroy(doomed);
    // The first entry for own clears its pointer; the second then meets a polygon that no longer
    // uses the material and must do no harm.
    EXPECT_EQ(own->material, nullptr);
    EXPECT_EQ(loose->material, nullptr);
    EXPECT_EQ(foreign->material, other);
    EXPECT_EQ(entries_of(other->polygons), (std::vector<void *>{foreign}));

    POLYGON_destroy(own);
    POLYGON_destroy(loose);
    POLYGON_destroy(foreign);
    // Destroying a polygon also takes it off the list of the material it uses, so the list is
    // empty before the material goes.
    EXPECT_EQ(other->polygons, nullptr);
    MATERIAL_destroy(other);
}

// ---- material lists -------------------------------------------------------------

TEST(MaterialList, AddToListFindsByExactName)
{
    // A null head is an empty list. Adding takes the address of the head because each new material
    // becomes the new front.
    DLLIST *list = nullptr;
    MATERIAL *red = MATERIAL_add_to_list(&list, "red");
    EXPECT_STREQ(red->name, "red");
    // A name already listed gives back the same material, so callers can add without searching
    // first.
    EXPECT_EQ(MATERIAL_add_to_list(&list, "red"), red);
    EXPECT_EQ(DLLIST_length(list), 1);

    // Case matters; new materials go to the front.
    MATERIAL *upper = MATERIAL_add_to_list(&list, "RED");
    EXPECT_NE(upper, red);
    EXPECT_EQ(entries_of(list), (std::vector<void *>{upper, red}));

    // A long name is stored cut to 31 characters, so the full name never
    // matches it again and each add makes a new material.
    const std::string name = long_name(40);
    MATERIAL *first_long = MATERIAL_add_to_list(&list, name.c_str());
    MATERIAL *second_long = MATERIAL_add_to_list(&list, name.c_str());
    EXPECT_NE(first_long, second_long);
    // The four are the two long ones, RED and red.
    EXPECT_EQ(DLLIST_length(list), 4);
    EXPECT_EQ(MATERIAL_retrieve_from_list(list, name.c_str()), nullptr);
    // Both long materials carry the same 31 characters. The search starts at the front and so
    // meets the one added last.
    EXPECT_EQ(MATERIAL_retrieve_from_list(list, name.substr(0, 31).c_str()), second_long);

    EXPECT_EQ(MATERIAL_retrieve_from_list(list, "red"), red);
    // Neither a shorter beginning nor a trailing blank counts as a match.
    EXPECT_EQ(MATERIAL_retrieve_from_list(list, "re"), nullptr);
    EXPECT_EQ(MATERIAL_retrieve_from_list(list, "red "), nullptr);
    // An empty list is an ordinary case here and gives null.
    EXPECT_EQ(MATERIAL_retrieve_from_list(nullptr, "red"), nullptr);
    MATERIAL_destroy_list(list);
}

TEST(MaterialList, RetrieveReturnsTheFirstMatchFromTheFront)
{
    MATERIAL *older = MATERIAL_construct("same");
    MATERIAL *newer = MATERIAL_construct("same");
    // DLLIST_add_entry does not look at names, so it can build a list with two equal ones, which
    // MATERIAL_add_to_list would refuse to do. It returns the new head, which must be stored.
    DLLIST *list = DLLIST_add_entry(nullptr, older);
    list = DLLIST_add_entry(list, newer);
    EXPECT_EQ(MATERIAL_retrieve_from_list(list, "same"), newer);
    EXPECT_EQ(MATERIAL_add_to_list(&list, "same"), newer);
    // Removes just the first match; the older material of the same name stays. The removed one
    // passes to the caller, who destroys it separately below.
    EXPECT_EQ(MATERIAL_remove_from_list(&list, "same"), newer);
    EXPECT_EQ(entries_of(list), (std::vector<void *>{older}));
    MATERIAL_destroy(newer);
    MATERIAL_destroy_list(list);
}

TEST(MaterialList, RemoveFromListKeepsTheMaterialAndItsPolygons)
{
    DLLIST *list = nullptr;
    MATERIAL *kept = MATERIAL_add_to_list(&list, "kept");
    MATERIAL *taken = MATERIAL_add_to_list(&list, "taken");
    POLYGON *polygon = POLYGON_construct();
    POLYGON_assign_material(polygon, taken);

    // A name that is not found gives null and leaves both entries in place.
    EXPECT_EQ(MATERIAL_remove_from_list(&list, "missing"), nullptr);
    EXPECT_EQ(entries_of(list), (std::vector<void *>{taken, kept}));

    EXPECT_EQ(MATERIAL_remove_from_list(&list, "taken"), taken);
    EXPECT_EQ(entries_of(list), (std::vector<void *>{kept}));
    // The removed material was at the front, so the next node becomes the head and must no longer
    // point back to the freed node.
    EXPECT_EQ(list->prev, nullptr);
    // Removal from a list is not destruction: the links between material and polygon hold in both
    // directions.
    EXPECT_EQ(entries_of(taken->polygons), (std::vector<void *>{polygon}));
    EXPECT_EQ(polygon->material, taken);

    DLLIST *empty = nullptr;
    EXPECT_EQ(MATERIAL_remove_from_list(&empty, "kept"), nullptr);
    EXPECT_EQ(empty, nullptr);

    POLYGON_destroy(polygon);
    // No longer reached through the list, so destroying the list would not free it.
    MATERIAL_destroy(taken);
    MATERIAL_destroy_list(list);
}

TEST(MaterialListDeathTest, NullArgumentsEndTheProcess)
{
    DLLIST *list = nullptr;
    EXPECT_FATAL(MATERIAL_add_to_list(nullptr, "a"), "MATERIAL_add_to_list: input pointer is NULL.");
    // The null name is fatal even though the list is empty and there is nothing to compare it
    // with.
    EXPECT_FATAL(MATERIAL_add_to_list(&list, nullptr), "MATERIAL_add_to_list: input pointer is NULL.");
    EXPECT_FATAL(MATERIAL_remove_from_list(nullptr, "a"), "MATERIAL_remove_from_list: input pointer is NULL.");
    EXPECT_FATAL(MATERIAL_remove_from_list(&list, nullptr), "MATERIAL_remove_from_list: input pointer is NULL.");
    // The null name is what ends the process here, as a null list with a real name simply finds
    // nothing.
    EXPECT_FATAL(MATERIAL_retrieve_from_list(nullptr, nullptr), "MATERIAL_retrieve: null input pointer!");
}

TEST(MaterialList, DestroyListDetachesThePolygonsOfEveryMaterial)
{
    DLLIST *list = nullptr;
    std::vector<POLYGON *> polygons;
    // Three materials with two polygons each, so that neither the first material nor the first
    // polygon alone can satisfy the checks.
    for (const char *name : {"one", "two", "three"}) {
        MATERIAL *material = MATERIAL_add_to_list(&list, name);
        for (int i = 0; i < 2; ++i) {
            polygons.push_back(POLYGON_construct());
            POLYGON_assign_material(polygons.back(), material);
        }
    }
    // Frees the materials along with the list. The six polygons are only detached, and the test
    // destroys them afterwards.
    MATERIAL_destroy_list(list);
    for (POLYGON *polygon : polygons) {
        EXPECT_EQ(polygon->material, nullptr);
        POLYGON_destroy(polygon);
    }
    // A null list is accepted as an empty one.
    MATERIAL_destroy_list(nullptr);
}

} // namespace
