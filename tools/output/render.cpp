// The software rasteriser: an orthographic camera fitted to the scene's
// bounding box, a z-buffer over triangles, flat shading from the polygon
// normals (lit from both sides, so winding does not matter), polygon edges
// on request and a legend row of the key colours. Built with floating-point
// contraction off, so the pixels do not depend on the compiler's fusing.
#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace output {

namespace {

using Vec = std::array<double, 3>;

double dot(const Vec &a, const Vec &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec cross(const Vec &a, const Vec &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec unit(const Vec &a)
{
    double m = std::sqrt(dot(a, a));
    return m > 0.0 ? Vec{a[0] / m, a[1] / m, a[2] / m} : Vec{0.0, 0.0, 0.0};
}

// The camera's frame in the written frame (Y up): screen right, screen up,
// and the direction towards the viewer.
struct Camera {
    Vec right, up, toward;
};

Camera camera_of(View view)
{
    switch (view) {
    case View::Top:
        return {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    case View::Front:
        return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case View::Side:
        return {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    case View::Iso:
        break;
    }
    Vec toward = unit({1, 1, 1});
    Vec right = unit(cross({0, 1, 0}, toward));
    return {right, cross(toward, right), toward};
}

// A fixed palette of well-separated colours; keys beyond it step round the
// hue circle by the golden angle.
std::array<uint8_t, 3> palette(size_t key)
{
    static const uint8_t fixed[][3] = {{230, 25, 75},   {60, 180, 75},  {0, 130, 200},   {245, 130, 48},
                                       {145, 30, 180},  {70, 200, 200}, {240, 50, 230},  {170, 200, 40},
                                       {250, 170, 190}, {0, 128, 128},  {170, 110, 40},  {128, 0, 0},
                                       {100, 100, 230}, {128, 128, 0},  {200, 160, 255}, {0, 0, 128}};
    const size_t n = sizeof fixed / sizeof fixed[0];
    if (key < n) return {fixed[key][0], fixed[key][1], fixed[key][2]};
    double hue = std::fmod(static_cast<double>(key) * 137.50776405003785, 360.0) / 60.0;
    double f = hue - std::floor(hue);
    const double v = 220.0, p = 70.0;
    double q = v - (v - p) * f, t = p + (v - p) * f;
    double rgb[3];
    switch (static_cast<int>(hue)) {
    case 0:
        rgb[0] = v, rgb[1] = t, rgb[2] = p;
        break;
    case 1:
        rgb[0] = q, rgb[1] = v, rgb[2] = p;
        break;
    case 2:
        rgb[0] = p, rgb[1] = v, rgb[2] = t;
        break;
    case 3:
        rgb[0] = p, rgb[1] = q, rgb[2] = v;
        break;
    case 4:
        rgb[0] = t, rgb[1] = p, rgb[2] = v;
        break;
    default:
        rgb[0] = v, rgb[1] = p, rgb[2] = q;
        break;
    }
    return {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])};
}

// Surfaces without a material colour.
constexpr std::array<uint8_t, 3> PLAIN = {200, 200, 200};
constexpr std::array<uint8_t, 3> EDGE = {20, 20, 20};

constexpr int MARGIN = 8;
constexpr int SWATCH = 10;
constexpr int SWATCH_GAP = 4;

struct Keys {
    std::vector<std::array<uint8_t, 3>> colours;
    std::vector<size_t> of_polygon; // per polygon in scene order
};

Keys assign_keys(const Scene &scene, Coloring coloring)
{
    Keys keys;
    std::map<std::string, size_t> names;
    std::map<const MATERIAL *, size_t> materials;
    size_t polygon_number = 0;
    for (size_t g = 0; g < scene.groups.size(); ++g) {
        for (const POLYGON *polygon : scene.groups[g].polygons) {
            size_t key = 0;
            switch (coloring) {
            case Coloring::Material: {
                auto found = materials.find(polygon->material);
                if (found == materials.end()) {
                    // The colour people see: the diffuse one, else the record's.
                    std::array<double, 3> surface;
                    std::array<uint8_t, 3> colour = PLAIN;
                    if (surface_color(scene, polygon->material, &surface))
                        for (size_t i = 0; i < 3; ++i)
                            colour[i] = static_cast<uint8_t>(std::lround(std::clamp(surface[i], 0.0, 1.0) * 255.0));
                    keys.colours.push_back(colour);
                    found = materials.emplace(polygon->material, keys.colours.size() - 1).first;
                }
                key = found->second;
                break;
            }
            case Coloring::Object: {
                std::string name(polygon->object_name, strnlen(polygon->object_name, sizeof polygon->object_name));
                auto found = names.find(name);
                if (found == names.end()) {
                    keys.colours.push_back(palette(names.size()));
                    found = names.emplace(name, keys.colours.size() - 1).first;
                }
                key = found->second;
                break;
            }
            case Coloring::Polygon:
                keys.colours.push_back(palette(polygon_number));
                key = keys.colours.size() - 1;
                break;
            case Coloring::Group:
                while (keys.colours.size() <= g) keys.colours.push_back(palette(keys.colours.size()));
                key = g;
                break;
            }
            keys.of_polygon.push_back(key);
            ++polygon_number;
        }
    }
    return keys;
}

// The picture is covered by square tiles of this many pixels a side, each
// knowing the farthest depth drawn in it, so that a triangle behind all of
// a tile skips it without testing its pixels.
constexpr int TILE = 8;

struct Canvas {
    Image image;
    std::vector<double> depth; // larger is nearer
    int tiles_across = 0;
    std::vector<double> tile_farthest; // the least depth of each tile's pixels

    void start_tiles()
    {
        tiles_across = (image.width + TILE - 1) / TILE;
        int tiles_down = (image.height + TILE - 1) / TILE;
        tile_farthest.assign(static_cast<size_t>(tiles_across) * tiles_down, -std::numeric_limits<double>::infinity());
    }

    void update_tile(int tx, int ty)
    {
        double farthest = std::numeric_limits<double>::infinity();
        int x_end = std::min(image.width, (tx + 1) * TILE), y_end = std::min(image.height, (ty + 1) * TILE);
        for (int y = ty * TILE; y < y_end; ++y) {
            const double *row = &depth[static_cast<size_t>(y) * image.width];
            for (int x = tx * TILE; x < x_end; ++x) farthest = std::min(farthest, row[x]);
        }
        tile_farthest[static_cast<size_t>(ty) * tiles_across + tx] = farthest;
    }

    void put(int x, int y, const std::array<uint8_t, 3> &c)
    {
        uint8_t *p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }
};

struct Projected {
    double x, y, z;
};

bool finite(const Projected &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

void fill_triangle(Canvas &canvas, const Projected &a, const Projected &b, const Projected &c, int bottom,
                   const std::array<uint8_t, 3> &colour)
{
    double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // A corner that is no number (or beyond the plane) draws nothing.
    if (area == 0.0 || !std::isfinite(area) || !finite(a) || !finite(b) || !finite(c)) return;
    int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    int x1 = std::min(canvas.image.width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    int y1 = std::min(bottom - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    // No pixel of the triangle is nearer than its nearest corner (with room
    // for the rounding of the interpolation).
    double nearest = std::max({a.z, b.z, c.z});
    nearest += std::max({std::fabs(a.z), std::fabs(b.z), std::fabs(c.z)}) * 1e-9;
    for (int ty = y0 / TILE; ty <= y1 / TILE && y0 <= y1; ++ty) {
        for (int tx = x0 / TILE; tx <= x1 / TILE && x0 <= x1; ++tx) {
            if (nearest < canvas.tile_farthest[static_cast<size_t>(ty) * canvas.tiles_across + tx]) continue;
            bool drawn = false;
            int row_end = std::min(y1, ty * TILE + TILE - 1), column_end = std::min(x1, tx * TILE + TILE - 1);
            for (int y = std::max(y0, ty * TILE); y <= row_end; ++y) {
                double py = y + 0.5;
                for (int x = std::max(x0, tx * TILE); x <= column_end; ++x) {
                    double px = x + 0.5;
                    double wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                    double wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                    double wc = 1.0 - wa - wb;
                    if (wa < 0.0 || wb < 0.0 || wc < 0.0) continue;
                    double z = wa * a.z + wb * b.z + wc * c.z;
                    size_t at = static_cast<size_t>(y) * canvas.image.width + x;
                    if (z > canvas.depth[at]) {
                        canvas.depth[at] = z;
                        canvas.put(x, y, colour);
                        drawn = true;
                    }
                }
            }
            if (drawn) canvas.update_tile(tx, ty);
        }
    }
}

// A line drawn over the surfaces it lies on: a pixel takes it when the
// line is no further than the nearest surface there, within slack.
void draw_edge(Canvas &canvas, const Projected &a, const Projected &b, int bottom, double slack)
{
    if (!finite(a) || !finite(b)) return;
    // Only the part that can fall inside the picture is walked.
    double steps = std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
    if (steps > 4.0 * (canvas.image.width + canvas.image.height))
        steps = 4.0 * (canvas.image.width + canvas.image.height);
    int count = static_cast<int>(steps) + 1;
    for (int i = 0; i < count; ++i) {
        double t = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
        int x = static_cast<int>(std::floor(a.x + (b.x - a.x) * t));
        int y = static_cast<int>(std::floor(a.y + (b.y - a.y) * t));
        if (x < 0 || y < 0 || x >= canvas.image.width || y >= bottom) continue;
        double z = a.z + (b.z - a.z) * t;
        size_t at = static_cast<size_t>(y) * canvas.image.width + x;
        if (z + slack >= canvas.depth[at]) canvas.put(x, y, EDGE);
    }
}

// The orthographic camera fitted to the scene's bounding box, projected
// onto a picture `width` wide whose drawing rows end at `bottom`.
struct Framing {
    Camera camera;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0, d0 = 0, d1 = 0;
    double centre_x = 0, centre_y = 0, mid_u = 0, mid_v = 0, scale = 1.0;

    Projected project(const Vec &p) const
    {
        return Projected{centre_x + (dot(p, camera.right) - mid_u) * scale,
                         centre_y - (dot(p, camera.up) - mid_v) * scale, dot(p, camera.toward)};
    }
};

Framing frame_scene(const Scene &scene, View view, int width, int bottom)
{
    Framing f;
    f.camera = camera_of(view);
    const Camera &camera = f.camera;
    // The bounding box of the written positions, projected onto the screen.
    Vec low{0, 0, 0}, high{0, 0, 0};
    bool first = true;
    for (const Group &group : scene.groups) {
        for (POLYGON *polygon : group.polygons) {
            walk_ring(polygon, [&](const VERTEX *vertex) {
                Vec p = written_position(vertex);
                for (int axis = 0; axis < 3; ++axis) {
                    if (first || p[axis] < low[axis]) low[axis] = p[axis];
                    if (first || p[axis] > high[axis]) high[axis] = p[axis];
                }
                first = false;
            });
        }
    }
    for (int corner = 0; corner < 8; ++corner) {
        Vec p{(corner & 1) ? high[0] : low[0], (corner & 2) ? high[1] : low[1], (corner & 4) ? high[2] : low[2]};
        double u = dot(p, camera.right), v = dot(p, camera.up), d = dot(p, camera.toward);
        if (corner == 0 || u < f.u0) f.u0 = u;
        if (corner == 0 || u > f.u1) f.u1 = u;
        if (corner == 0 || v < f.v0) f.v0 = v;
        if (corner == 0 || v > f.v1) f.v1 = v;
        if (corner == 0 || d < f.d0) f.d0 = d;
        if (corner == 0 || d > f.d1) f.d1 = d;
    }
    double room_x = width - 2.0 * MARGIN, room_y = bottom - 2.0 * MARGIN;
    double span = std::max(f.u1 - f.u0, f.v1 - f.v0);
    if (f.u1 - f.u0 > 0.0 || f.v1 - f.v0 > 0.0) {
        f.scale = std::min(f.u1 - f.u0 > 0.0 ? room_x / (f.u1 - f.u0) : room_x / span,
                           f.v1 - f.v0 > 0.0 ? room_y / (f.v1 - f.v0) : room_y / span);
    }
    f.centre_x = width / 2.0;
    f.centre_y = bottom / 2.0;
    f.mid_u = (f.u0 + f.u1) / 2.0;
    f.mid_v = (f.v0 + f.v1) / 2.0;
    return f;
}

} // namespace

double render_work(const Scene &scene, const RenderOptions &options)
{
    Framing framing = frame_scene(scene, options.view, options.width, options.height);
    double work = 0.0;
    for (const Group &group : scene.groups) {
        for (POLYGON *polygon : group.polygons) {
            double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
            double corners = 0.0;
            walk_ring(polygon, [&](const VERTEX *vertex) {
                Projected p = framing.project(written_position(vertex));
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
                corners += 1.0;
            });
            // Each triangle of the polygon is walked over its own box, at
            // most the polygon's, clipped to the picture.
            double columns = std::min<double>(options.width, std::ceil(x1)) - std::max(0.0, std::floor(x0)) + 1.0;
            double rows = std::min<double>(options.height, std::ceil(y1)) - std::max(0.0, std::floor(y0)) + 1.0;
            if (!(columns > 0.0 && rows > 0.0)) continue;
            work += columns * rows * std::max(1.0, corners - 2.0);
        }
    }
    return work;
}

Image render(const Scene &scene, const RenderOptions &options, RenderFacts *facts)
{
    Canvas canvas;
    canvas.image.width = options.width;
    canvas.image.height = options.height;
    canvas.image.pixels.resize(static_cast<size_t>(options.width) * options.height * 3);
    for (size_t i = 0; i < canvas.image.pixels.size(); i += 3) {
        std::memcpy(&canvas.image.pixels[i], BACKGROUND.data(), 3);
    }
    canvas.depth.assign(static_cast<size_t>(options.width) * options.height, -std::numeric_limits<double>::infinity());
    canvas.start_tiles();

    Keys keys = assign_keys(scene, options.coloring);
    RenderFacts local;
    RenderFacts &out = facts != nullptr ? *facts : local;
    // The legend shows the key colours while they fit one row; a picture
    // coloured per polygon has too many keys to be worth one.
    size_t fit = static_cast<size_t>(std::max(0, (options.width - 2 * MARGIN + SWATCH_GAP) / (SWATCH + SWATCH_GAP)));
    bool legend = options.coloring != Coloring::Polygon && !keys.colours.empty() && keys.colours.size() <= fit &&
                  options.height > 4 * (SWATCH + 2 * MARGIN);
    out.legend = legend ? keys.colours : std::vector<std::array<uint8_t, 3>>{};
    int bottom = legend ? options.height - SWATCH - 2 * MARGIN : options.height;
    out.legend_top = bottom;

    Framing framing = frame_scene(scene, options.view, options.width, bottom);
    const Camera &camera = framing.camera;
    auto project = [&](const Vec &p) { return framing.project(p); };
    const double u0 = framing.u0, u1 = framing.u1, v0 = framing.v0, v1 = framing.v1, d0 = framing.d0, d1 = framing.d1;
    const double centre_x = framing.centre_x, centre_y = framing.centre_y, mid_u = framing.mid_u, mid_v = framing.mid_v,
                 scale = framing.scale;
    auto pixel = [](double value) {
        return std::isfinite(value) && std::fabs(value) < 1e9 ? static_cast<int>(value) : 0;
    };
    out.x0 = pixel(std::floor(centre_x + (u0 - mid_u) * scale));
    out.x1 = pixel(std::ceil(centre_x + (u1 - mid_u) * scale));
    out.y0 = pixel(std::floor(centre_y - (v1 - mid_v) * scale));
    out.y1 = pixel(std::ceil(centre_y - (v0 - mid_v) * scale));

    // The light comes from the viewer's upper left.
    Vec light = unit({-0.4 * camera.right[0] + 0.6 * camera.up[0] + camera.toward[0],
                      -0.4 * camera.right[1] + 0.6 * camera.up[1] + camera.toward[1],
                      -0.4 * camera.right[2] + 0.6 * camera.up[2] + camera.toward[2]});
    size_t polygon_number = 0;
    for (const Group &group : scene.groups) {
        for (POLYGON *polygon : group.polygons) {
            std::vector<VERTEX *> ring = written_ring(polygon);
            std::vector<Vec> points;
            for (const VERTEX *vertex : ring) points.push_back(written_position(vertex));
            // The stored normal in the written frame; the ring's own normal
            // where none has been computed.
            Vec normal{polygon->normal.x, polygon->normal.y, -polygon->normal.z};
            if (dot(normal, normal) == 0.0) {
                for (size_t i = 0; i < points.size(); ++i) {
                    Vec c = cross(points[i], points[(i + 1) % points.size()]);
                    normal = {normal[0] + c[0], normal[1] + c[1], normal[2] + c[2]};
                }
            }
            double light_amount = AMBIENT_LIGHT + DIFFUSE_LIGHT * std::fabs(dot(unit(normal), light));
            const auto &base = keys.colours[keys.of_polygon[polygon_number++]];
            std::array<uint8_t, 3> colour;
            for (int i = 0; i < 3; ++i) colour[i] = static_cast<uint8_t>(std::floor(base[i] * light_amount));
            std::vector<Projected> screen;
            for (const Vec &p : points) screen.push_back(project(p));
            for (const auto &t : triangulate(points))
                fill_triangle(canvas, screen[t[0]], screen[t[1]], screen[t[2]], bottom, colour);
        }
    }
    if (options.edges) {
        double slack = (d1 - d0) * 1e-3 + 1e-9;
        for (const Group &group : scene.groups) {
            for (POLYGON *polygon : group.polygons) {
                std::vector<VERTEX *> ring = written_ring(polygon);
                for (size_t i = 0; i < ring.size(); ++i) {
                    draw_edge(canvas, project(written_position(ring[i])),
                              project(written_position(ring[(i + 1) % ring.size()])), bottom, slack);
                }
            }
        }
    }
    if (legend) {
        int y = bottom + MARGIN;
        for (size_t k = 0; k < keys.colours.size(); ++k) {
            int x = MARGIN + static_cast<int>(k) * (SWATCH + SWATCH_GAP);
            for (int dy = 0; dy < SWATCH; ++dy) {
                for (int dx = 0; dx < SWATCH; ++dx) canvas.put(x + dx, y + dy, keys.colours[k]);
            }
        }
    }
    return canvas.image;
}

} // namespace output
