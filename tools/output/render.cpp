// The software rasteriser: an orthographic camera fitted to the scene's
// bounding box, a z-buffer over triangles, flat shading from the polygon
// normals (lit from both sides, so winding does not matter) and polygon
// edges on request, in the area the title and legend leave free. Helper
// threads each own bands of rows and walk the triangles in scene order, so
// every pixel sees the same tests in the same order as on one thread and
// the picture does not depend on the thread count. Built with
// floating-point contraction off, so the pixels do not depend on the
// compiler's fusing either.
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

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

constexpr Colour EDGE = {20, 20, 20};
constexpr int MARGIN = 8;

struct Canvas {
    Image image;
    std::vector<double> depth; // larger is nearer
    // The scene's area: columns [left, right), rows [top, bottom).
    int left = 0, top = 0, right = 0, bottom = 0;
    // Rows are drawn in bands of BAND rows, whose pixels and depths stay in
    // a core's cache while the band's triangles are drawn; band b is
    // thread b % threads's.
    int threads = 1;

    int band_of(int row) const { return (row - top) / BAND; }
    bool owns(int thread, int row) const { return band_of(row) % threads == thread; }

    void put(int x, int y, const Colour &c)
    {
        uint8_t *p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }

    static constexpr int BAND = 16;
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
    out->x0 = std::max(canvas.left, static_cast<int>(lo_x));
    out->x1 = std::min(canvas.right - 1, static_cast<int>(hi_x));
    out->y0 = std::max(canvas.top, static_cast<int>(lo_y));
    out->y1 = std::min(canvas.bottom - 1, static_cast<int>(hi_y));
    out->colour = colour;
    return true;
}

// Fills the triangle's pixels in rows y0..y1 (within its box); a pixel
// takes it when its centre is inside or on an edge and it is nearer than
// what the pixel holds.
void fill_rows(Canvas &canvas, const Triangle &t, int y0, int y1)
{
    const Projected &a = t.a, &b = t.b, &c = t.c;
    const size_t width = static_cast<size_t>(canvas.image.width);
    for (int y = y0; y <= y1; ++y) {
        double py = y + 0.5;
        bool entered = false;
        for (int x = t.x0; x <= t.x1; ++x) {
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
            }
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

// The cores the process may run on.
int usable_cores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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

// Items (triangles, lines) prepared by each thread for its share of a
// batch, and the items of each share that reach each band, in order.
template <class Item>
struct Binned {
    std::vector<std::vector<Item>> shares;
    std::vector<std::vector<std::vector<uint32_t>>> bins; // [share][band]

    Binned(int threads, int bands)
        : shares(static_cast<size_t>(threads)),
          bins(static_cast<size_t>(threads), std::vector<std::vector<uint32_t>>(static_cast<size_t>(bands)))
    {
    }

    // After a share is prepared: lists each item in the bands it reaches.
    void sort(const Canvas &canvas, size_t share)
    {
        for (auto &bin : bins[share]) bin.clear();
        const std::vector<Item> &items = shares[share];
        for (size_t i = 0; i < items.size(); ++i) {
            for (int b = canvas.band_of(items[i].y0); b <= canvas.band_of(items[i].y1); ++b)
                bins[share][static_cast<size_t>(b)].push_back(static_cast<uint32_t>(i));
        }
    }

    // Draws the thread's bands, each with its items share after share,
    // which is scene order: draw(item, first row, last row).
    template <class Draw>
    void draw(const Canvas &canvas, int thread, Draw &&draw_item) const
    {
        for (size_t b = static_cast<size_t>(thread); b < bins[0].size(); b += static_cast<size_t>(canvas.threads)) {
            const int y0 = canvas.top + static_cast<int>(b) * Canvas::BAND, y1 = y0 + Canvas::BAND - 1;
            for (size_t share = 0; share < shares.size(); ++share) {
                for (uint32_t i : bins[share][b]) {
                    const Item &item = shares[share][i];
                    draw_item(item, std::max(y0, item.y0), std::min(y1, item.y1));
                }
            }
        }
    }
};

} // namespace

Image render(const Scene &scene, const RenderOptions &options, RenderFacts *facts)
{
    Keys keys = assign_keys(scene, options.coloring);
    Layout layout = plan_layout(keys, options);

    std::vector<POLYGON *> polygons;
    for (const Group &group : scene.groups)
        polygons.insert(polygons.end(), group.polygons.begin(), group.polygons.end());

    Canvas canvas;
    const size_t width = static_cast<size_t>(options.width), height = static_cast<size_t>(options.height);
    canvas.image.width = options.width;
    canvas.image.height = options.height;
    canvas.left = layout.left;
    canvas.top = layout.top;
    canvas.right = layout.right;
    canvas.bottom = layout.bottom;
    // Small work costs less than starting threads.
    int threads = options.threads > 0 ? options.threads : usable_cores();
    if (options.threads <= 0 && polygons.size() < 4096 && width * height < (1u << 20)) threads = 1;
    threads = std::max(1, std::min({threads, 64, (canvas.bottom - canvas.top) / Canvas::BAND + 1}));
    canvas.threads = threads;
    canvas.image.pixels.resize(width * height * 3);
    canvas.depth.resize(width * height);
    // Each thread clears its own bands, so their pages are set up in parallel.
    run_threads(threads, [&](int thread) {
        for (size_t y = 0; y < height; ++y) {
            int row = static_cast<int>(y);
            if (row >= canvas.top && row < canvas.bottom ? !canvas.owns(thread, row) : thread != 0) continue;
            for (size_t x = 0; x < width; ++x)
                std::memcpy(&canvas.image.pixels[(y * width + x) * 3], BACKGROUND.data(), 3);
            std::fill_n(canvas.depth.begin() + static_cast<std::ptrdiff_t>(y * width), width,
                        -std::numeric_limits<double>::infinity());
        }
    });

    Camera camera = camera_of(options.view);
    // The bounding box of the written positions, each thread's share of the
    // polygons apart, then together (the same box in any order).
    std::vector<std::array<Vec, 2>> boxes(static_cast<size_t>(threads));
    std::vector<char> seen(static_cast<size_t>(threads), 0);
    run_threads(threads, [&](int thread) {
        const size_t count = polygons.size(), n = static_cast<size_t>(threads), t = static_cast<size_t>(thread);
        Vec &lo = boxes[t][0], &hi = boxes[t][1];
        for (size_t i = count * t / n; i < count * (t + 1) / n; ++i) {
            walk_ring(polygons[i], [&](const VERTEX *vertex) {
                Vec p = written_position(vertex);
                for (size_t axis = 0; axis < 3; ++axis) {
                    if (!seen[t] || p[axis] < lo[axis]) lo[axis] = p[axis];
                    if (!seen[t] || p[axis] > hi[axis]) hi[axis] = p[axis];
                }
                seen[t] = 1;
            });
        }
    });
    Vec low{0, 0, 0}, high{0, 0, 0};
    bool first = true;
    for (size_t t = 0; t < boxes.size(); ++t) {
        if (!seen[t]) continue;
        for (size_t axis = 0; axis < 3; ++axis) {
            if (first || boxes[t][0][axis] < low[axis]) low[axis] = boxes[t][0][axis];
            if (first || boxes[t][1][axis] > high[axis]) high[axis] = boxes[t][1][axis];
        }
        first = false;
    }
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0, d0 = 0, d1 = 0;
    for (int corner = 0; corner < 8; ++corner) {
        Vec p{(corner & 1) ? high[0] : low[0], (corner & 2) ? high[1] : low[1], (corner & 4) ? high[2] : low[2]};
        double u = dot(p, camera.right), v = dot(p, camera.up), d = dot(p, camera.toward);
        if (corner == 0 || u < u0) u0 = u;
        if (corner == 0 || u > u1) u1 = u;
        if (corner == 0 || v < v0) v0 = v;
        if (corner == 0 || v > v1) v1 = v;
        if (corner == 0 || d < d0) d0 = d;
        if (corner == 0 || d > d1) d1 = d;
    }
    double room_x = (canvas.right - canvas.left) - 2.0 * MARGIN, room_y = (canvas.bottom - canvas.top) - 2.0 * MARGIN;
    double span = std::max(u1 - u0, v1 - v0);
    double scale = 1.0;
    if (u1 - u0 > 0.0 || v1 - v0 > 0.0) {
        scale = std::min(u1 - u0 > 0.0 ? room_x / (u1 - u0) : room_x / span,
                         v1 - v0 > 0.0 ? room_y / (v1 - v0) : room_y / span);
    }
    double centre_x = (canvas.left + canvas.right) / 2.0, centre_y = (canvas.top + canvas.bottom) / 2.0;
    double mid_u = (u0 + u1) / 2.0, mid_v = (v0 + v1) / 2.0;
    auto project = [&](const Vec &p) {
        return Projected{centre_x + (dot(p, camera.right) - mid_u) * scale,
                         centre_y - (dot(p, camera.up) - mid_v) * scale, dot(p, camera.toward)};
    };

    // The light comes from the viewer's upper left.
    Vec light = unit({-0.4 * camera.right[0] + 0.6 * camera.up[0] + camera.toward[0],
                      -0.4 * camera.right[1] + 0.6 * camera.up[1] + camera.toward[1],
                      -0.4 * camera.right[2] + 0.6 * camera.up[2] + camera.toward[2]});
    // The batch's triangles, prepared by each thread for its share of the
    // batch's polygons; drawn share after share, which is scene order.
    const int bands = canvas.bottom > canvas.top ? canvas.band_of(canvas.bottom - 1) + 1 : 0;
    Binned<Triangle> triangles(threads, bands);
    for (size_t start = 0; start < polygons.size(); start += BATCH) {
        const size_t end = std::min(polygons.size(), start + BATCH);
        run_threads(threads, [&](int thread) {
            const size_t from = start + (end - start) * static_cast<size_t>(thread) / static_cast<size_t>(threads);
            const size_t to = start + (end - start) * static_cast<size_t>(thread + 1) / static_cast<size_t>(threads);
            std::vector<Triangle> &share = triangles.shares[static_cast<size_t>(thread)];
            share.clear();
            std::vector<Vec> points;
            std::vector<Projected> screen;
            for (size_t i = from; i < to; ++i) {
                POLYGON *polygon = polygons[i];
                ring_points(polygon, &points);
                // The stored normal in the written frame; the ring's own
                // normal where none has been computed.
                Vec normal{polygon->normal.x, polygon->normal.y, -polygon->normal.z};
                if (dot(normal, normal) == 0.0) {
                    for (size_t j = 0; j < points.size(); ++j) {
                        Vec c = cross(points[j], points[(j + 1) % points.size()]);
                        normal = {normal[0] + c[0], normal[1] + c[1], normal[2] + c[2]};
                    }
                }
                double light_amount = AMBIENT_LIGHT + DIFFUSE_LIGHT * std::fabs(dot(unit(normal), light));
                const Colour &base = keys.colours[keys.of_polygon[i]];
                Colour colour;
                for (size_t c = 0; c < 3; ++c) colour[c] = static_cast<uint8_t>(std::floor(base[c] * light_amount));
                screen.clear();
                for (const Vec &p : points) screen.push_back(project(p));
                Triangle triangle;
                if (points.size() == 3) {
                    // A triangle is its own fan.
                    if (prepare_triangle(canvas, screen[0], screen[1], screen[2], colour, &triangle))
                        share.push_back(triangle);
                    continue;
                }
                for (const auto &t : triangulate(points)) {
                    if (prepare_triangle(canvas, screen[t[0]], screen[t[1]], screen[t[2]], colour, &triangle))
                        share.push_back(triangle);
                }
            }
            triangles.sort(canvas, static_cast<size_t>(thread));
        });
        run_threads(threads, [&](int thread) {
            triangles.draw(canvas, thread, [&](const Triangle &t, int y0, int y1) { fill_rows(canvas, t, y0, y1); });
        });
    }
    if (options.edges) {
        double slack = (d1 - d0) * 1e-3 + 1e-9;
        const int bands = canvas.bottom > canvas.top ? canvas.band_of(canvas.bottom - 1) + 1 : 0;
        Binned<Line> lines(threads, bands);
        for (size_t start = 0; start < polygons.size(); start += BATCH) {
            const size_t end = std::min(polygons.size(), start + BATCH);
            run_threads(threads, [&](int thread) {
                const size_t from = start + (end - start) * static_cast<size_t>(thread) / static_cast<size_t>(threads);
                const size_t to =
                    start + (end - start) * static_cast<size_t>(thread + 1) / static_cast<size_t>(threads);
                std::vector<Line> &share = lines.shares[static_cast<size_t>(thread)];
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
        facts->x0 = pixel(std::floor(centre_x + (u0 - mid_u) * scale));
        facts->x1 = pixel(std::ceil(centre_x + (u1 - mid_u) * scale));
        facts->y0 = pixel(std::floor(centre_y - (v1 - mid_v) * scale));
        facts->y1 = pixel(std::ceil(centre_y - (v0 - mid_v) * scale));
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
