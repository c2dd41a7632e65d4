// polymesh: a small command-line host of the library. It calls only the
// exported interface, as any host program would. This file holds the command
// table (see commands/commands.h for how a subcommand joins it).
#include "commands/commands.h"
#include "scene/condition.h"
#include "scene/scene.h"

// Describes each subcommand as data: its name, a one-line summary, a longer help text, its
// positional arguments, its options and the function that carries it out. The handlers look
// arguments up by the names written here, as tool_info does with "FILE", "mli" and "object", so a
// name must change in both places at once. The last member of a positional argument is its
// default: nullptr marks one that must be given, an empty text one that may be left out. The
// default "21" of FACE-FLAGS is 1 + 4 + 16, the minimum x, y and z faces. Without
// POLYMESH_TOOL_OUTPUT the table has neither export nor render.
const std::vector<ToolCommand> tool_commands = {
    {"info",
     "prints the objects, materials and extents of a scene file",
     "Loads a scene file (told by its content), completes its materials from a\n"
     "material library when one is given, and prints a table of its objects (faces, distinct\n"
     "vertex positions, corners, materials used, texture coordinates, bounding box) with the\n"
     "scene's totals, then its materials.",
     {{"FILE", "the scene file (told by its content; polymesh --version lists the formats)", nullptr}},
     tool_with_json(
         {{"mli", "LIBRARY", "a material library (.mli) whose colours and texture maps complete the materials", ""},
          {"object", "NAME", "read only the triangle-mesh object of this name", ""}}),
     tool_info},
    {"condition",
     "runs the conditioning pipeline and reports each step",
     "Computes normals, links shared edges, unlinks non-coplanar polygons, different\n"
     "materials and texture seams, removes repeated corners and straight edges,\n"
     "consolidates linked polygons into convex ones, splits polygons of more than\n"
     "N sides and builds the unique vertex, normal and vertex-normal lists; prints the\n"
     "polygon count before and after each step. Normals and texture coordinates are\n"
     "compared per component within 0.0001.",
     {{"SCENE", TOOL_SCENE_HELP, nullptr}},
     tool_with_json(tool_condition_options(false)),
     tool_condition},
    {"bsp",
     "builds a BSP tree and reports its size",
     "Builds a binary space partitioning tree over the scene's polygons and prints its node\n"
     "count and depth and the polygon count before and after (splitters cut polygons).",
     {{"SCENE", TOOL_SCENE_HELP, nullptr},
      {"INDEX",
       "the splitter at every level is the polygon at this position (modulo the level's polygon\n"
       "count, 0 at the head of the list); left out, the library scores candidates and\n"
       "picks the best middle one",
       ""},
      {"TOLERANCE", "points this close to a splitter's plane lie on it, at least 0", "1e-06"}},
     tool_with_json({}),
     tool_bsp},
    {"grid",
     "cuts a scene by a regular grid and sorts it into cells",
     "Cuts the scene's polygons by the planes of a regular grid through the origin and sorts\n"
     "the pieces into grid cells; prints the polygon counts and how full the cells are.",
     {{"SCENE", TOOL_SCENE_HELP, nullptr},
      {"SPACING", "the size of a grid cell along every axis, greater than 0", nullptr},
      {"TOLERANCE", "points this close to a grid plane lie on it, at least 0", "1e-06"},
      {"FACE-FLAGS",
       "which faces of a cell take a polygon lying in a grid plane, the sum of 1 minimum x,\n"
       "2 maximum x, 4 minimum y, 8 maximum y, 16 minimum z, 32 maximum z; the default,\n"
       "the three minimum faces, gives such a polygon to the cell above it only",
       "21"}},
     tool_with_json({}),
     tool_grid},
#ifdef POLYMESH_TOOL_OUTPUT
    {"export",
     "writes a scene as OBJ, PLY, glTF or 3DS",
     "Writes the scene, after the optional steps, to OUT, in the format its extension names:\n"
     ".obj (with a .mtl beside it), .ply (binary), .gltf or .glb (glTF 2.0) or .3ds. OBJ, PLY\n"
     "and glTF are right-handed with Y up; glTF and 3DS get triangles. One group, node or\n"
     "object per source object, grid cell (--grid) or tree depth (--bsp).",
     {{"SCENE", TOOL_SCENE_HELP, nullptr}},
     tool_export_options(),
     tool_export},
    {"render",
     "draws a scene into a PNG picture",
     "Draws the scene, after the optional steps, into the PNG picture OUT: an orthographic\n"
     "view fitted to its bounding box, flat shading, and a row of its colours at the bottom.",
     {{"SCENE", TOOL_SCENE_HELP, nullptr}},
     tool_render_options(),
     tool_render},
#endif
    {"demo",
     "dumps the demo scene and prints its extents",
     "Builds the demo scene of four overlapping boxes (the scene \"demo\" names in every\n"
     "command), prints the library's dump of it, its bounding box and sphere and its\n"
     "smallest texture coordinates.",
     {},
     {},
     tool_demo},
};

// Hands the command line to tool_main along with the table and the scene formats, and its result
// becomes the process's exit status, so the choice of a subcommand and the reading of its options
// happen there and not here. The table is a namespace-scope object that is filled during static
// initialization, ahead of this call. The helpers that build its option lists, such as
// tool_with_json and tool_render_options, therefore run before the command line has been looked at
// and must not depend on settings taken from it. An exception thrown while the table is being
// filled could not be caught here either; it would end the process.
int main(int argc, char **argv)
{
    return tool_main(argc, argv, tool_commands, tool_readable_formats);
}
