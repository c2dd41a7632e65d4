// The software rasteriser: an orthographic camera fitted to the scene's
// bounding box, a z-buffer over triangles, flat shading from the polygon
// normals (lit from both sides, so winding does not matter) and polygon
// edges on request, in the area the title and legend leave free. The
// records are read once, on helper threads each taking a run of polygons:
// the corners as the camera sees them, each polygon's shaded colour and
// triangles, the scene's box and whether its numbers are writable; the
// estimate of the work and the drawing then use only that. Helper threads
// each own bands of rows and walk the triangles in scene order, so every
// pixel sees the same tests in the same order as on one thread and the
// picture does not depend on the thread count. Built with floating-point
// contraction off, so the pixels do not depend on the compiler's fusing
// either.
#include "parallel.h"
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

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
// A zero vector stays zero instead of being divided by its length, so a polygon with no usable
// normal gets ambient light only.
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

// In each view right x up = toward, with all three of unit length, so a picture is neither
// mirrored nor stretched.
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
    // Looking from the (1, 1, 1) diagonal, right comes out along (1, 0, -1) and up along (-1, 2,
    // -1), which keeps the Y axis upright on the screen.
    Vec toward = unit({1, 1, 1});
    Vec right = unit(cross({0, 1, 0}, toward));
    return {right, cross(toward, right), toward};
}

constexpr Colour EDGE = {20, 20, 20};
constexpr int MARGIN = 8;

struct Canvas {
    Image image;
    std::unique_ptr<double[]> depth; // larger is nearer
    // The scene's area: columns [left, right), rows [top, bottom).
    int left = 0, top = 0, right = 0, bottom = 0;
    // Rows are drawn in bands of BAND rows, whose pixels and depths stay in
    // a core's cache while the band's triangles are drawn; band b is
    // thread b % threads's.
    int threads = 1;

    int band_of(int row) const { return (row - top) / BAND; }
    bool owns(int thread, int row) const { return band_of(row) % threads == thread; }

    // The area is covered by square tiles of TILE pixels a side from its
    // top left corner, each knowing the farthest depth drawn in it, so that
    // a triangle behind all of a tile skips it without testing its pixels.
    // A tile lies within one band, so only its band's thread touches it.
    int tiles_across = 0;
    std::vector<double> tile_farthest; // the least depth of each tile's pixels

    void start_tiles()
    {
        tiles_across = (right - left + TILE - 1) / TILE;
        int tiles_down = (bottom - top + TILE - 1) / TILE;
        tile_farthest.assign(static_cast<size_t>(std::max(0, tiles_across)) *
                                 static_cast<size_t>(std::max(0, tiles_down)),
                             -std::numeric_limits<double>::infinity());
    }

    double &farthest(int tx, int ty) { return tile_farthest[static_cast<size_t>(ty) * tiles_across + tx]; }

    void update_tile(int tx, int ty)
    {
        double least = std::numeric_limits<double>::infinity();
        int x0 = left + tx * TILE, y0 = top + ty * TILE;
        int x_end = std::min(right, x0 + TILE), y_end = std::min(bottom, y0 + TILE);
        for (int y = y0; y < y_end; ++y) {
            const double *row = &depth[static_cast<size_t>(y) * image.width];
            for (int x = x0; x < x_end; ++x) least = std::min(least, row[x]);
        }
        farthest(tx, ty) = least;
    }

    void put(int x, int y, const Colour &c)
    {
        uint8_t *p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }

    static constexpr int BAND = 16;
    static constexpr int TILE = 8;
    static_assert(BAND % TILE == 0, "a tile lies within one band");
};

// A corner on the screen: pixel column and row, and depth (larger is nearer).
struct Projected {
    double x, y, z;
};

bool finite(const Projected &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A triangle ready to fill: its corners on the screen, the pixels of its
// bounding box within the scene's area, the inverse of its doubled signed
// area and its shaded colour.
struct Triangle {
    Projected a, b, c;
    double inverse_area;
    // No pixel of the triangle is nearer than this: its nearest corner,
    // with room for the rounding of the interpolation.
    double nearest;
    int x0, x1, y0, y1;
    Colour colour;
};

// The triangle, or false when it covers no pixel of the area: a corner
// that is no number (or beyond the plane), no area, or wholly outside.
bool prepare_triangle(const Canvas &canvas, const Projected &a, const Projected &b, const Projected &c,
                      const Colour &colour, Triangle *out)
{
    double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0.0 || !std::isfinite(area) || !finite(a) || !finite(b) || !finite(c)) return false;
    double lo_x = std::floor(std::min({a.x, b.x, c.x})), hi_x = std::ceil(std::max({a.x, b.x, c.x}));
    double lo_y = std::floor(std::min({a.y, b.y, c.y})), hi_y = std::ceil(std::max({a.y, b.y, c.y}));
    if (hi_x < canvas.left || lo_x >= canvas.right || hi_y < canvas.top || lo_y >= canvas.bottom) return false;
    out->a = a;
    out->b = b;
    out->c = c;
    out->inverse_area = 1.0 / area;
    out->nearest = std::max({a.z, b.z, c.z}) + std::max({std::fabs(a.z), std::fabs(b.z), std::fabs(c.z)}) * 1e-9;
    out->x0 = std::max(canvas.left, static_cast<int>(lo_x));
    out->x1 = std::min(canvas.right - 1, static_cast<int>(hi_x));
    out->y0 = std::max(canvas.top, static_cast<int>(lo_y));
    out->y1 = std::min(canvas.bottom - 1, static_cast<int>(hi_y));
    out->colour = colour;
    return true;
}

// Fills the triangle's pixels in rows y0..y1 (within its box and one
// band); a pixel takes it when its centre is inside or on an edge and it
// is nearer than what the pixel holds. Tiles wholly nearer than the
// triangle are passed over: none of their pixels would take it.
void fill_rows(Canvas &canvas, const Triangle &t, int y0, int y1)
{
    const Projected &a = t.a, &b = t.b, &c = t.c;
    const size_t width = static_cast<size_t>(canvas.image.width);
    const int tile = Canvas::TILE;
    for (int ty = (y0 - canvas.top) / tile; canvas.top + ty * tile <= y1; ++ty) {
        const int row_first = std::max(y0, canvas.top + ty * tile),
                  row_last = std::min(y1, canvas.top + ty * tile + tile - 1);
        for (int tx = (t.x0 - canvas.left) / tile; canvas.left + tx * tile <= t.x1; ++tx) {
            if (t.nearest < canvas.farthest(tx, ty)) continue;
            const int column_first = std::max(t.x0, canvas.left + tx * tile);
            const int column_last = std::min(t.x1, canvas.left + tx * tile + tile - 1);
            bool drawn = false;
            for (int y = row_first; y <= row_last; ++y) {
                double py = y + 0.5;
                bool entered = false;
                for (int x = column_first; x <= column_last; ++x) {
                    double px = x + 0.5;
                    double wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) * t.inverse_area;
                    double wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) * t.inverse_area;
                    double wc = 1.0 - wa - wb;
                    if (wa < 0.0 || wb < 0.0 || wc < 0.0) {
                        // A row crosses a triangle once: past it, nothing more.
                        if (entered) break;
                        continue;
                    }
                    entered = true;
                    double z = wa * a.z + wb * b.z + wc * c.z;
                    size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(x);
                    if (z > canvas.depth[at]) {
                        canvas.depth[at] = z;
                        canvas.put(x, y, t.colour);
                        drawn = true;
                    }
                }
            }
            if (drawn) canvas.update_tile(tx, ty);
        }
    }
}

// A line drawn over the surfaces it lies on: a pixel takes it when the
// line is no further than the nearest surface there, within slack. Only
// rows y0..y1 are touched.
void draw_edge(Canvas &canvas, const Projected &a, const Projected &b, double slack, int y0, int y1)
{
    // The walk is cut to a length that crosses the picture several times.
    double steps = std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
    if (steps > 4.0 * (canvas.image.width + canvas.image.height))
        steps = 4.0 * (canvas.image.width + canvas.image.height);
    int count = static_cast<int>(steps) + 1;
    for (int i = 0; i < count; ++i) {
        double t = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
        int x = static_cast<int>(std::floor(a.x + (b.x - a.x) * t));
        int y = static_cast<int>(std::floor(a.y + (b.y - a.y) * t));
        if (x < canvas.left || y < y0 || x >= canvas.right || y > y1) continue;
        double z = a.z + (b.z - a.z) * t;
        size_t at = static_cast<size_t>(y) * canvas.image.width + x;
        if (z + slack >= canvas.depth[at]) canvas.put(x, y, EDGE);
    }
}

// A line ready to draw: its ends on the screen and the rows it may touch
// within the scene's area.
struct Line {
    Projected a, b;
    int y0, y1;
};

bool prepare_line(const Canvas &canvas, const Projected &a, const Projected &b, Line *out)
{
    if (!finite(a) || !finite(b)) return false;
    double lo_y = std::floor(std::min(a.y, b.y)), hi_y = std::floor(std::max(a.y, b.y));
    if (hi_y < canvas.top || lo_y >= canvas.bottom) return false;
    *out = {a, b, static_cast<int>(std::max(lo_y, static_cast<double>(canvas.top))),
            static_cast<int>(std::min(hi_y, static_cast<double>(canvas.bottom - 1)))};
    return true;
}

// The orthographic camera fitted to a bounding box of written positions,
// projected into the area of columns [left, right) and rows [top, bottom).
struct Framing {
    Camera camera;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0, d0 = 0, d1 = 0;
    double centre_x = 0, centre_y = 0, mid_u = 0, mid_v = 0, scale = 1.0;

    Projected project(const Vec &p) const
    {
        return project_camera({dot(p, camera.right), dot(p, camera.up), dot(p, camera.toward)});
    }

    // A point given by its coordinates along the camera's right, up and
    // toward.
    Projected project_camera(const Vec &c) const
    {
        return Projected{centre_x + (c[0] - mid_u) * scale, centre_y - (c[1] - mid_v) * scale, c[2]};
    }
};

Framing frame_box(View view, const Vec &low, const Vec &high, int left, int top, int right, int bottom)
{
    Framing f;
    f.camera = camera_of(view);
    const Camera &camera = f.camera;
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
    double room_x = (right - left) - 2.0 * MARGIN, room_y = (bottom - top) - 2.0 * MARGIN;
    double span = std::max(f.u1 - f.u0, f.v1 - f.v0);
    if (f.u1 - f.u0 > 0.0 || f.v1 - f.v0 > 0.0) {
        f.scale = std::min(f.u1 - f.u0 > 0.0 ? room_x / (f.u1 - f.u0) : room_x / span,
                           f.v1 - f.v0 > 0.0 ? room_y / (f.v1 - f.v0) : room_y / span);
    }
    f.centre_x = (left + right) / 2.0;
    f.centre_y = (top + bottom) / 2.0;
    f.mid_u = (f.u0 + f.u1) / 2.0;
    f.mid_v = (f.v0 + f.v1) / 2.0;
    return f;
}

// Runs work(0) .. work(count - 1), each on a thread of its own (the first
// on the caller's); an exception in any of them is raised again here once
// all have ended.
template <class Work>
void run_threads(int count, Work &&work)
{
    if (count <= 1) {
        work(0);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    auto guarded = [&](int t) {
        try {
            work(t);
        } catch (...) {
            failures[static_cast<size_t>(t)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < count; ++t) helpers.emplace_back(guarded, t);
    } catch (...) {
        for (std::thread &helper : helpers) helper.join();
        throw;
    }
    guarded(0);
    for (std::thread &helper : helpers) helper.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// The polygon's ring in the written frame and order (as written_ring).
void ring_points(const POLYGON *polygon, std::vector<Vec> *points)
{
    points->clear();
    walk_ring(polygon, [&](const VERTEX *vertex) { points->push_back(written_position(vertex)); });
    if ((polygon->flags & POLYGON_FLAG_ORIENTATION) != 0) std::reverse(points->begin(), points->end());
}

// Polygons are prepared and drawn this many at a time: each batch passes
// once over the picture's memory, and its prepared triangles take memory
// of their own.
constexpr size_t BATCH = 1 << 18;

// A thread's own value, on cache lines no other thread's value shares, so
// that threads changing theirs side by side do not wait on each other.
template <class T>
struct alignas(128) Own {
    T value;
};

// Items (triangles, lines) prepared by each thread for its share of a
// batch, and the items of each share that reach each band, in order.
template <class Item>
struct Binned {
    std::vector<Own<std::vector<Item>>> shares;
    std::vector<Own<std::vector<std::vector<uint32_t>>>> bins; // [share][band]

    Binned(int threads, int bands)
        : shares(static_cast<size_t>(threads)),
          bins(static_cast<size_t>(threads), {std::vector<std::vector<uint32_t>>(static_cast<size_t>(bands))})
    {
    }

    // After a share is prepared: lists each item in the bands it reaches.
    void sort(const Canvas &canvas, size_t share)
    {
        for (auto &bin : bins[share].value) bin.clear();
        const std::vector<Item> &items = shares[share].value;
        for (size_t i = 0; i < items.size(); ++i) {
            for (int b = canvas.band_of(items[i].y0); b <= canvas.band_of(items[i].y1); ++b)
                bins[share].value[static_cast<size_t>(b)].push_back(static_cast<uint32_t>(i));
        }
    }

    // Draws the thread's bands, each with its items share after share,
    // which is scene order: draw(item, first row, last row).
    template <class Draw>
    void draw(const Canvas &canvas, int thread, Draw &&draw_item) const
    {
        for (size_t b = static_cast<size_t>(thread); b < bins[0].value.size();
             b += static_cast<size_t>(canvas.threads)) {
            const int y0 = canvas.top + static_cast<int>(b) * Canvas::BAND, y1 = y0 + Canvas::BAND - 1;
            for (size_t share = 0; share < shares.size(); ++share) {
                for (uint32_t i : bins[share].value[b]) {
                    const Item &item = shares[share].value[i];
                    draw_item(item, std::max(y0, item.y0), std::min(y1, item.y1));
                }
            }
        }
    }
};

std::vector<POLYGON *> scene_polygons(const Scene &scene)
{
    std::vector<POLYGON *> polygons;
    for (const Group &group : scene.groups)
        polygons.insert(polygons.end(), group.polygons.begin(), group.polygons.end());
    return polygons;
}

// A number every format the tool writes stores: finite and within single
// precision.
bool writable(double value)
{
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

} // namespace

// What one thread read of its run of polygons.
// Each share on cache lines of its own: the threads fill theirs side by
// side.
struct alignas(128) RenderShare {
    // The camera's coordinates of each corner (along its right, up and
    // toward), polygon after polygon in ring order as written.
    std::vector<Vec> corners;
    struct Polygon {
        uint32_t corners_end;   // one past its last corner in `corners`
        uint32_t triangles_end; // one past its last triangle in `triangles`
        double light;           // the share of its colour it shows
    };
    std::vector<Polygon> polygons;
    // The triangles of polygons of other than three corners, as corner
    // numbers within the polygon; a polygon of three is its own triangle.
    std::vector<std::array<uint32_t, 3>> triangles;
    Vec low{0, 0, 0}, high{0, 0, 0};
    bool seen = false;
    bool writable = true;
};

struct RenderInput {
    RenderOptions options;
    std::vector<POLYGON *> polygons;
    Keys keys;
    Layout layout;
    Camera camera;
    Vec light;
    int threads = 1;      // reading the records
    int draw_threads = 1; // at most one a band of rows
    std::vector<RenderShare> shares;
    Vec low{0, 0, 0}, high{0, 0, 0};
    bool writable = true;
    // The picture's pixels, set up beside the read for the first drawing to
    // take.
    std::vector<uint8_t> pixels;

    // Polygons from..to of the scene order are share t's.
    size_t from(size_t t) const { return polygons.size() * t / shares.size(); }
};

namespace {

// Reads the share's polygons: corners, shaded colours, triangles, box and
// the numbers' check.
void read_share(RenderInput &input, size_t t)
{
    RenderShare &share = input.shares[t];
    const Camera &camera = input.camera;
    const bool compute_normals = input.options.compute_normals;
    std::vector<Vec> points;
    const size_t from = input.from(t), to = input.from(t + 1);
    share.polygons.reserve(to - from);
    share.corners.reserve((to - from) * 3);
    for (size_t i = from; i < to; ++i) {
        POLYGON *polygon = input.polygons[i];
        points.clear();
        walk_ring(polygon, [&](const VERTEX *vertex) {
            Vec p = written_position(vertex);
            points.push_back(p);
            share.writable =
                share.writable && writable(p[0]) && writable(p[1]) && writable(p[2]) &&
                ((vertex->attributes & VERTEX_ATTR_UV) == 0 || (writable(vertex->u) && writable(vertex->v)));
            for (size_t axis = 0; axis < 3; ++axis) {
                if (!share.seen || p[axis] < share.low[axis]) share.low[axis] = p[axis];
                if (!share.seen || p[axis] > share.high[axis]) share.high[axis] = p[axis];
            }
            share.seen = true;
        });
        if ((polygon->flags & POLYGON_FLAG_ORIENTATION) != 0) std::reverse(points.begin(), points.end());
        // The stored normal in the written frame; the ring's own normal
        // where none has been computed.
        Vec stored =
            compute_normals ? corner_normal(polygon) : Vec{polygon->normal.x, polygon->normal.y, polygon->normal.z};
        Vec normal{stored[0], stored[1], -stored[2]};
        if (dot(normal, normal) == 0.0) {
            for (size_t j = 0; j < points.size(); ++j) {
                Vec c = cross(points[j], points[(j + 1) % points.size()]);
                normal = {normal[0] + c[0], normal[1] + c[1], normal[2] + c[2]};
            }
        }
        double light_amount = AMBIENT_LIGHT + DIFFUSE_LIGHT * std::fabs(dot(unit(normal), input.light));
        for (const Vec &p : points)
            share.corners.push_back({dot(p, camera.right), dot(p, camera.up), dot(p, camera.toward)});
        if (points.size() != 3) {
            for (const auto &triangle : triangulate(points)) share.triangles.push_back(triangle);
        }
        share.polygons.push_back(
            {static_cast<uint32_t>(share.corners.size()), static_cast<uint32_t>(share.triangles.size()), light_amount});
    }
}

} // namespace

Rendering::Rendering(const Scene &scene, const RenderOptions &options) : input_(std::make_unique<RenderInput>())
{
    RenderInput &input = *input_;
    input.options = options;
    input.polygons = scene_polygons(scene);
    // Small work costs less than starting threads.
    int threads = options.threads > 0 ? options.threads : static_cast<int>(usable_cores());
    const size_t pixels =
        static_cast<size_t>(std::max(0, options.width)) * static_cast<size_t>(std::max(0, options.height));
    if (options.threads <= 0 && input.polygons.size() < 4096 && pixels < (1u << 20)) threads = 1;
    input.threads = std::max(1, std::min(threads, 64));
    input.camera = camera_of(options.view);
    const Camera &camera = input.camera;
    // The light comes from the viewer's upper left.
    input.light = unit({-0.4 * camera.right[0] + 0.6 * camera.up[0] + camera.toward[0],
                        -0.4 * camera.right[1] + 0.6 * camera.up[1] + camera.toward[1],
                        -0.4 * camera.right[2] + 0.6 * camera.up[2] + camera.toward[2]});
    // One share a thread. A share numbers its corners in 32 bits: records
    // of 2^32 corners would take hundreds of gigabytes.
    input.shares.resize(static_cast<size_t>(input.threads));
    // The colour keys and the layout are found beside the reading, on a
    // thread of their own; the colours are shaded as triangles are drawn.
    auto keys = [&] {
        input.keys = assign_keys(scene, options.coloring);
        input.layout = plan_layout(input.keys, options);
        // The picture's pixels too, zeroed on this thread while the others
        // read the records (the threads that clear the depths set up their
        // pages in parallel).
        if (input.threads > 1) input.pixels.resize(pixels * 3);
    };
    if (input.threads == 1) {
        keys();
        read_share(input, 0);
    } else {
        run_threads(input.threads + 1, [&](int thread) {
            if (thread == input.threads)
                keys();
            else
                read_share(input, static_cast<size_t>(thread));
        });
    }
    const Layout &layout = input.layout;
    input.draw_threads = std::max(1, std::min(input.threads, (layout.bottom - layout.top) / Canvas::BAND + 1));
    // The box of every share's positions (the same box in any order); zero
    // for no polygons.
    bool first = true;
    for (const RenderShare &share : input.shares) {
        input.writable = input.writable && share.writable;
        if (!share.seen) continue;
        for (size_t axis = 0; axis < 3; ++axis) {
            if (first || share.low[axis] < input.low[axis]) input.low[axis] = share.low[axis];
            if (first || share.high[axis] > input.high[axis]) input.high[axis] = share.high[axis];
        }
        first = false;
    }
}

Rendering::~Rendering() = default;

bool Rendering::writable_numbers() const
{
    return input_->writable;
}

double Rendering::work() const
{
    const RenderInput &input = *input_;
    const RenderOptions &options = input.options;
    // The whole picture, which bounds the area the title and legend leave.
    Framing framing = frame_box(options.view, input.low, input.high, 0, 0, options.width, options.height);
    // Each polygon's share of the work, found on the threads and added up
    // in scene order, so that the sum does not depend on their number.
    std::vector<Own<std::vector<double>>> terms(input.shares.size());
    run_threads(input.threads, [&](int thread) {
        for (size_t t = static_cast<size_t>(thread); t < input.shares.size(); t += static_cast<size_t>(input.threads)) {
            const RenderShare &share = input.shares[t];
            std::vector<double> &own = terms[t].value;
            own.reserve(share.polygons.size());
            uint32_t corner = 0;
            for (const RenderShare::Polygon &polygon : share.polygons) {
                double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
                double corners = polygon.corners_end - corner;
                for (; corner < polygon.corners_end; ++corner) {
                    Projected p = framing.project_camera(share.corners[corner]);
                    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
                }
                // Each triangle of the polygon is walked over its own box, at
                // most the polygon's, clipped to the picture.
                double columns = std::min<double>(options.width, std::ceil(x1)) - std::max(0.0, std::floor(x0)) + 1.0;
                double rows = std::min<double>(options.height, std::ceil(y1)) - std::max(0.0, std::floor(y0)) + 1.0;
                own.push_back(columns > 0.0 && rows > 0.0 ? columns * rows * std::max(1.0, corners - 2.0) : 0.0);
            }
        }
    });
    double work = 0.0;
    for (const Own<std::vector<double>> &share : terms) {
        for (double term : share.value) work += term;
    }
    return work;
}

double render_work(const Scene &scene, const RenderOptions &options)
{
    return Rendering(scene, options).work();
}

Image render(const Scene &scene, const RenderOptions &options, RenderFacts *facts)
{
    return Rendering(scene, options).draw(facts);
}

Image Rendering::draw(RenderFacts *facts)
{
    RenderInput &input = *input_;
    const RenderOptions &options = input.options;
    const Keys &keys = input.keys;
    const Layout &layout = input.layout;
    const std::vector<POLYGON *> &polygons = input.polygons;

    Canvas canvas;
    const size_t width = static_cast<size_t>(options.width), height = static_cast<size_t>(options.height);
    canvas.image.width = options.width;
    canvas.image.height = options.height;
    canvas.left = layout.left;
    canvas.top = layout.top;
    canvas.right = layout.right;
    canvas.bottom = layout.bottom;
    const int threads = input.draw_threads;
    canvas.threads = threads;
    if (input.pixels.size() == width * height * 3)
        canvas.image.pixels = std::move(input.pixels);
    else
        canvas.image.pixels.resize(width * height * 3);
    // Left untouched here: the threads that clear the depths set up their
    // pages.
    canvas.depth.reset(new double[width * height]);
    // Each thread clears its own bands, so their pages are set up in parallel.
    run_threads(threads, [&](int thread) {
        for (size_t y = 0; y < height; ++y) {
            int row = static_cast<int>(y);
            if (row >= canvas.top && row < canvas.bottom ? !canvas.owns(thread, row) : thread != 0) continue;
            for (size_t x = 0; x < width; ++x)
                std::memcpy(&canvas.image.pixels[(y * width + x) * 3], BACKGROUND.data(), 3);
            std::fill_n(canvas.depth.get() + y * width, width, -std::numeric_limits<double>::infinity());
        }
    });

    Framing framing =
        frame_box(options.view, input.low, input.high, canvas.left, canvas.top, canvas.right, canvas.bottom);
    auto project = [&](const Vec &p) { return framing.project(p); };
    canvas.start_tiles();

    // The triangles of each share of the scene's polygons, prepared batch
    // by batch on the share's thread; drawn share after share, which is
    // scene order.
    const int bands = canvas.bottom > canvas.top ? canvas.band_of(canvas.bottom - 1) + 1 : 0;
    Binned<Triangle> triangles(threads, bands);
    for (size_t start = 0; start < polygons.size(); start += BATCH) {
        const size_t end = std::min(polygons.size(), start + BATCH);
        run_threads(threads, [&](int thread) {
            const size_t from = start + (end - start) * static_cast<size_t>(thread) / static_cast<size_t>(threads);
            const size_t to = start + (end - start) * static_cast<size_t>(thread + 1) / static_cast<size_t>(threads);
            std::vector<Triangle> &out = triangles.shares[static_cast<size_t>(thread)].value;
            out.clear();
            std::vector<Projected> screen;
            // The share holding polygon `from`, and where its corners and
            // triangles start.
            struct Place {
                size_t share = 0, polygon = 0;
                uint32_t corner = 0, triangle = 0;
            } place;
            while (place.share + 1 < input.shares.size() && input.from(place.share + 1) <= from) ++place.share;
            place.polygon = from - input.from(place.share);
            if (place.polygon > 0) {
                const RenderShare::Polygon &before = input.shares[place.share].polygons[place.polygon - 1];
                place.corner = before.corners_end;
                place.triangle = before.triangles_end;
            }
            for (size_t i = from; i < to; ++i) {
                while (place.polygon == input.shares[place.share].polygons.size()) place = {place.share + 1, 0, 0, 0};
                const RenderShare &share = input.shares[place.share];
                const RenderShare::Polygon &polygon = share.polygons[place.polygon++];
                const Colour &base = keys.colours[keys.of_polygon[i]];
                Colour colour;
                for (size_t c = 0; c < 3; ++c) colour[c] = static_cast<uint8_t>(std::floor(base[c] * polygon.light));
                // Each triangle is prepared in place at the end of the list,
                // and taken back where it covers no pixel.
                auto add = [&](const Projected &a, const Projected &b, const Projected &c) {
                    out.emplace_back();
                    if (!prepare_triangle(canvas, a, b, c, colour, &out.back())) out.pop_back();
                };
                if (polygon.corners_end - place.corner == 3) {
                    // A triangle is its own fan.
                    const Vec *corner = &share.corners[place.corner];
                    add(framing.project_camera(corner[0]), framing.project_camera(corner[1]),
                        framing.project_camera(corner[2]));
                    place.corner += 3;
                    continue;
                }
                screen.clear();
                for (; place.corner < polygon.corners_end; ++place.corner)
                    screen.push_back(framing.project_camera(share.corners[place.corner]));
                for (; place.triangle < polygon.triangles_end; ++place.triangle) {
                    const auto &t = share.triangles[place.triangle];
                    add(screen[t[0]], screen[t[1]], screen[t[2]]);
                }
            }
            triangles.sort(canvas, static_cast<size_t>(thread));
        });
        run_threads(threads, [&](int thread) {
            triangles.draw(canvas, thread, [&](const Triangle &t, int y0, int y1) { fill_rows(canvas, t, y0, y1); });
        });
    }
    if (options.edges) {
        double slack = (framing.d1 - framing.d0) * 1e-3 + 1e-9;
        const int bands = canvas.bottom > canvas.top ? canvas.band_of(canvas.bottom - 1) + 1 : 0;
        Binned<Line> lines(threads, bands);
        for (size_t start = 0; start < polygons.size(); start += BATCH) {
            const size_t end = std::min(polygons.size(), start + BATCH);
            run_threads(threads, [&](int thread) {
                const size_t from = start + (end - start) * static_cast<size_t>(thread) / static_cast<size_t>(threads);
                const size_t to =
                    start + (end - start) * static_cast<size_t>(thread + 1) / static_cast<size_t>(threads);
                std::vector<Line> &share = lines.shares[static_cast<size_t>(thread)].value;
                share.clear();
                std::vector<Vec> points;
                Line line;
                for (size_t i = from; i < to; ++i) {
                    ring_points(polygons[i], &points);
                    for (size_t j = 0; j < points.size(); ++j) {
                        if (prepare_line(canvas, project(points[j]), project(points[(j + 1) % points.size()]), &line))
                            share.push_back(line);
                    }
                }
                lines.sort(canvas, static_cast<size_t>(thread));
            });
            run_threads(threads, [&](int thread) {
                lines.draw(canvas, thread,
                           [&](const Line &l, int y0, int y1) { draw_edge(canvas, l.a, l.b, slack, y0, y1); });
            });
        }
    }
    draw_layout(canvas.image, layout);

    if (facts != nullptr) {
        auto pixel = [](double value) {
            return std::isfinite(value) && std::fabs(value) < 1e9 ? static_cast<int>(value) : 0;
        };
        const Framing &f = framing;
        facts->x0 = pixel(std::floor(f.centre_x + (f.u0 - f.mid_u) * f.scale));
        facts->x1 = pixel(std::ceil(f.centre_x + (f.u1 - f.mid_u) * f.scale));
        facts->y0 = pixel(std::floor(f.centre_y - (f.v1 - f.mid_v) * f.scale));
        facts->y1 = pixel(std::ceil(f.centre_y - (f.v0 - f.mid_v) * f.scale));
        facts->view_left = canvas.left;
        facts->view_top = canvas.top;
        facts->view_right = canvas.right;
        facts->view_bottom = canvas.bottom;
        facts->title = layout.title;
        facts->legend = layout.entries;
        facts->legend_left_out = layout.more.empty() ? 0 : keys.labels.size() - layout.entries.size();
        facts->legend_place = layout.place;
    }
    return std::move(canvas.image);
}

} // namespace output
