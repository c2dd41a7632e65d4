// The tools' output library: gathers a mesh into named groups and writes it
// as OBJ (+MTL), binary PLY, glTF 2.0 (.gltf and .glb) and 3DS files, or
// draws it into a PNG picture. It uses only the exported interface and the
// records, as any host would.
//
// Axes and winding. The loaders store a file's Y and Z exchanged, a mirror
// of the author's frame. The OBJ, PLY and glTF writers give (x, y, -z) of the
// records, a right-handed frame with Y up, and write each ring in its stored
// order for orientation 0 and reversed for orientation 1, so that faces run
// counter-clockwise seen from outside; glTF also gets v' = 1 - v. The 3DS
// writer exchanges y and z back, so a reload gives the records again.
//
// Writers build the whole file in memory and touch no file: the tool's
// frame puts the bytes in place (frame/files.h), and tests and fuzzing
// read them straight from memory.
#pragma once

#include "appearance.h"
#include "polymesh.h"
#include "records.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace output {

// A named set of polygons written together: a glTF node, an OBJ group, a
// 3DS object. Polygons are in source order (the reverse of a mesh's list).
struct Group {
    std::string name;
    std::vector<POLYGON *> polygons;
};

// What the writers and the renderer take: the groups, and the materials in
// file order (the reverse of a loaded list, then any material a polygon uses
// that the list lacks).
struct Scene {
    std::vector<Group> groups;
    std::vector<MATERIAL *> materials;
    // What the source says of the materials beyond their records.
    Appearances appearances;
    // The folder of the scene's file, where its texture maps are looked
    // for; empty for a scene of no file.
    std::string source_folder;
    // Polygons left out of the groups for having fewer than 3 vertices.
    size_t short_polygons = 0;
};

// A material's surface colour: its diffuse colour where the scene knows one,
// else the record's colour; false when it has neither.
bool surface_color(const Scene &scene, const MATERIAL *material, std::array<double, 3> *color);

// The material's appearance in the scene, or null.
const Appearance *appearance_of(const Scene &scene, const MATERIAL *material);

// One group per object name, in the order the objects first appear. A
// polygon without an object name goes to the group "unnamed". Polygons of
// fewer than 3 vertices are left out (they bound no area) and counted in
// short_polygons, by each grouping.
//
// The walk that finds the polygons can do more on its threads, as *walk
// asks: set each polygon's normal (for records that hold none), and check
// its numbers as writable_numbers does.
struct ObjectWalk {
    bool normals = false;
    bool check_numbers = false;
    // The answer of the check: whether every grouped polygon's numbers fit.
    bool numbers_fit = true;
};
Scene scene_by_object(MESH *mesh, DLLIST *materials, ObjectWalk *walk = nullptr);

// One group per grid cell that holds a polygon, in the cells' list order;
// each polygon goes to the first cell that lists it, and polygons no cell
// lists to a last group "outside". Cells are named cell_I_J_K from their
// minimum corners divided by the spacing.
Scene scene_by_cell(MESH *mesh, DLLIST *cells, const VECTOR &spacing, DLLIST *materials);

// One group per depth of the tree, depth_0 for the root; front subtrees are
// walked before back ones.
Scene scene_by_depth(BSPTREE *tree, DLLIST *materials);

// The number of polygons in the scene's groups.
size_t polygon_count(const Scene &scene);

// The unit normal of the polygon's corner at its first vertex, turned by the
// orientation bit, in the records' frame: the same arithmetic, in the same
// order, as DLL_POLYGON_calculate_normal. Zero for fewer than three
// vertices or collinear first corners.
std::array<double, 3> corner_normal(const POLYGON *polygon);

// The record position of a vertex in the written frame: (x, y, -z).
std::array<double, 3> written_position(const VERTEX *vertex);

// The polygon's ring, in the order the OBJ, PLY and glTF writers give it:
// stored order for orientation 0, reversed for orientation 1.
std::vector<VERTEX *> written_ring(POLYGON *polygon);

// A polygon as the writers store it: its corners in the written frame and
// ring order as floats, a corner at the position of the one before it taken
// as one; their texture coordinates when every corner has them (else
// none); and its normal there: the polygon's own normal turned the way the
// written ring turns, or the ring's own where the polygon's is zero.
struct WrittenFace {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    std::array<float, 3> normal{};
};

// Fills *face from the polygon; false when it bounds no area (fewer than 3
// distinct corners, all of them on one line, or a ring folded onto itself
// so that its parts cancel), as such a face is not written.
bool written_face(POLYGON *polygon, WrittenFace *face);

// Whether the triangle of the three stored positions has an area.
bool has_area(const std::array<float, 3> &a, const std::array<float, 3> &b, const std::array<float, 3> &c);

// The face's triangles as index triples into its corners, those without
// area left out and counted in *degenerate (when not null).
std::vector<std::array<uint32_t, 3>> face_triangles(const WrittenFace &face, size_t *degenerate);

// Triangles covering a simple polygon, as index triples into its ring, each
// turning the way the ring turns: a fan from the first vertex when the
// polygon is convex, else ear clipping, so that non-convex pieces are
// covered without overlap. A polygon of n corners gives n - 2 triangles.
std::vector<std::array<uint32_t, 3>> triangulate(const std::vector<std::array<double, 3>> &ring);

// A name as a line of a text format carries it: control characters and
// white space become '_' (inner spaces stay with keep_spaces), and an empty
// name becomes "unnamed".
std::string line_name(const std::string &name, bool keep_spaces);

// The names made unique in order: a name seen before gets the first suffix
// _2, _3, ... that no other name has.
std::vector<std::string> unique_names(const std::vector<std::string> &names);

// Whether an OBJ file can name its material library by this file name:
// none of its bytes is a control character and it neither starts nor ends
// with white space (a reader takes the rest of the line, trimmed).
bool referable_file_name(const std::string &name);

// How texture images travel with an export: left out, copied beside the
// output, or held in the output file itself.
enum class TextureMode { None, Copy, Embed };

// A texture image found for a material, as an export carries it.
struct TextureImage {
    std::string name;  // the file name the output refers to, beside it
    std::string bytes; // the file's data (PNG or JPEG for glTF)
    std::string mime;  // "image/png" or "image/jpeg"; empty for another format
    bool embedded = false;
    // Whether the file beside the output is to be written; false where a
    // file of that name and these bytes is there already.
    bool copy = false;
};

// The images of the scene's materials, and a line for each texture map
// that an export leaves out.
struct Textures {
    std::vector<TextureImage> images;
    std::vector<std::pair<const MATERIAL *, size_t>> image_of; // material, index into images
    std::vector<std::string> warnings;
    // The material's image, or null.
    const TextureImage *find(const MATERIAL *material) const;
};

// Looks for each texture map the scene's materials name in the scene's
// source folder (the name as given when it stays inside the folder, then
// its base name; either way also ignoring case). The file is taken as it
// is, except that with png_or_jpeg (for glTF, whose images are PNG or JPEG)
// another format readable as an image is converted to PNG and the rest
// left out.
// Each image is named by its base name in the folder of output_path, given
// a _2, _3, ... suffix where another image or a different file already has
// that name there (for the other formats, whose names stand on a line,
// with control bytes and white space at either end made '_'). Embedded images are for glTF only: with Embed, the other
// formats copy. A map that is not found or not readable is left out, with
// one warning line each (no line break).
Textures find_textures(const Scene &scene, const std::string &output_path, TextureMode mode, bool png_or_jpeg);

// The bytes of each format. Texture images are referred to only where
// `textures` has them (none without it), and faces without area are left
// out and counted in *degenerate (when not null). obj_file refers to the
// material library by the given file name (no folder). OBJ, PLY and glTF
// store each distinct vertex once and every face's normal.
std::string obj_file(const Scene &scene, const std::string &mtl_name, size_t *degenerate = nullptr);
std::string mtl_file(const Scene &scene, const Textures *textures = nullptr);
std::string ply_file(const Scene &scene, const Textures *textures = nullptr, size_t *degenerate = nullptr);
std::string gltf_file(const Scene &scene, const Textures *textures = nullptr, size_t *degenerate = nullptr);
std::string glb_file(const Scene &scene, const Textures *textures = nullptr, size_t *degenerate = nullptr);
// A 3DS object holds at most 65,535 faces and as many vertices; a larger
// group is written as several objects, the second and later ones named
// with the suffix _2, _3, ... (the base name shortened to fit 31 bytes).
// Object names are unique within the file: a name longer than 31 bytes is
// shortened, one taken before gets a suffix, and each such change is added
// to *warnings when given.
std::string file_3ds(const Scene &scene, const Textures *textures = nullptr, size_t *degenerate = nullptr,
                     std::vector<std::string> *warnings = nullptr);
inline std::string file_3ds(const Scene &scene, std::vector<std::string> *warnings)
{
    return file_3ds(scene, nullptr, nullptr, warnings);
}

// The formats export writes, chosen by the output file's extension.
enum class Format { Unknown, Obj, Ply, Gltf, Glb, Studio3ds, Png };
Format format_of(const std::string &path);

// Whether every position and texture coordinate fits a float: the formats
// store single precision, and a value beyond it would be written as
// infinity or as no number at all.
bool writable_numbers(const Scene &scene);
// The same for one polygon's ring.
bool writable_polygon(const POLYGON *polygon);

// The files that hold the scene in the format, as (path, bytes) pairs: an
// OBJ file comes with its material library beside it, named after it; none
// for a picture or an unknown format.
// A format's changes to names, when it must make any, go to *warnings.
std::vector<std::pair<std::string, std::string>> files_of(const Scene &scene, const std::string &path, Format format,
                                                          std::vector<std::string> *warnings = nullptr);
// The paths files_of writes, without making the files.
std::vector<std::string> paths_of(const std::string &path, Format format);

// What an export leaves out or changes: one line for each texture map and
// each name changed, and the faces without area.
struct ExportReport {
    std::vector<std::string> warnings;
    size_t degenerate = 0;
};

// The texture mode an export takes unless told: embedded in .glb, copied
// for the rest.
TextureMode default_texture_mode(Format format);

// The files as above with the texture images as `mode` asks: the image
// files to copy beside the output come last.
std::vector<std::pair<std::string, std::string>> files_of(const Scene &scene, const std::string &path, Format format,
                                                          TextureMode mode, ExportReport *report);


// ---- pictures ----------------------------------------------------------------

enum class View { Iso, Top, Front, Side };
// What a colour stands for: the material's colour, one per object, one per
// polygon, one per grid cell (groups of scene_by_cell) or the tree depth on
// a perceptual scale from dark to light (groups of scene_by_depth).
enum class Coloring { Material, Object, Polygon, Cell, Depth };

struct RenderOptions {
    int width = 640;
    int height = 480;
    View view = View::Iso;
    Coloring coloring = Coloring::Material;
    bool edges = false;
    // The scene's name for the title line (a file's name without its
    // folder); the title leaves it out when empty.
    std::string scene_name;
    // Helper threads drawing bands of rows; 0 takes the cores the process
    // may use. Any count gives the same pixels.
    int threads = 0;
    // The records hold no normals: each polygon is shaded by the normal
    // DLL_POLYGON_calculate_normal would give it, found as it is drawn.
    bool compute_normals = false;
};

// An RGB picture, rows top down, 3 bytes a pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    int channels = 3; // 4 for RGBA (texture images converted to PNG)
};

// One key of the legend: its colour (before shading), its label as drawn
// and the swatch's place (columns x..x+w-1, rows y..y+h-1).
struct LegendEntry {
    std::array<uint8_t, 3> colour;
    std::string label;
    int x = 0, y = 0, w = 0, h = 0;
};

// Where the legend went: below the scene in rows, beside it in columns, or
// nowhere (a picture too small for text, or colours per polygon).
enum class LegendPlace { None, Below, Side };

// Where the renderer put things: the projected bounding box of the scene
// (pixel columns x0..x1, rows y0..y1, inclusive), the area the scene is
// drawn in (columns view_left..view_right-1, rows view_top..view_bottom-1),
// the title line as drawn, and the legend: the entries shown, and the
// number of keys left out for want of room (named by a last "+N more").
struct RenderFacts {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int view_left = 0, view_top = 0, view_right = 0, view_bottom = 0;
    std::string title;
    std::vector<LegendEntry> legend;
    size_t legend_left_out = 0;
    LegendPlace legend_place = LegendPlace::None;
};

// The background colour, never produced by shading or edges.
constexpr std::array<uint8_t, 3> BACKGROUND = {250, 250, 250};
// The colour of the title and labels, never produced by shading.
constexpr std::array<uint8_t, 3> TEXT = {40, 40, 48};
// Shaded colour = colour * (AMBIENT_LIGHT + DIFFUSE_LIGHT * |n . l|).
constexpr double AMBIENT_LIGHT = 0.35;
constexpr double DIFFUSE_LIGHT = 0.6;

// The colour of a point on the depth scale, t from 0 (dark blue-violet)
// to 1 (light yellow); lightness rises steadily along it.
std::array<uint8_t, 3> depth_colour(double t);

// Text as the picture's font draws it: bytes outside printable ASCII
// (control bytes, UTF-8 sequences) each become '?'.
std::string drawable_text(const std::string &text);

// Draws the scene: orthographic camera fitted to its bounding box, z-buffer,
// flat shading from the polygon normals, edges when asked; a title line at
// the top (scene, view, what the colours mean) and a legend of the keys
// with their labels, in rows below the scene or in columns beside it,
// when the picture has room for text. The same scene and options give the
// same pixels, whatever the thread count.
Image render(const Scene &scene, const RenderOptions &options, RenderFacts *facts);

struct RenderInput;

// A picture's scene read once from the records (on the threads
// RenderOptions::threads gives), for the checks before drawing and the
// drawing: render_work(scene, options) is Rendering(scene, options).work()
// and render(scene, options, facts) is Rendering(scene, options).draw(facts).
class Rendering {
public:
    Rendering(const Scene &scene, const RenderOptions &options);
    ~Rendering();
    Rendering(const Rendering &) = delete;
    Rendering &operator=(const Rendering &) = delete;

    // Whether every position and texture coordinate is finite and within
    // single precision.
    bool writable_numbers() const;
    double work() const;
    // The picture; the first drawing takes the memory set up for it beside
    // the read.
    Image draw(RenderFacts *facts);

private:
    std::unique_ptr<RenderInput> input_;
};

// How many pixel tests drawing the scene takes at most: for each polygon
// the pixels of its projected box in the picture, once per triangle.
double render_work(const Scene &scene, const RenderOptions &options);

// PNG bytes of the picture (8-bit RGB, or RGBA for 4 channels); empty, with
// *error set, on failure.
std::string png_file(const Image &image, std::string *error);

} // namespace output
