// VECTOR: the three-component point and direction record, with tolerant
// comparison, box containment, arithmetic, corner classification, segment
// intersection and the point-versus-plane test that every plane test shares.
//
// Tolerances are absolute and inclusive. Every comparison is written so that
// a NaN component makes the test fail: a NaN never compares as "the same",
// "inside" or "intersecting".
#include "base/base.h"
#include "geometry/geometry.h"

#include <cmath>

namespace {

// The 3x3 determinant with rows r1, r2, r3, expanded along the first row
// (the scalar triple product r1 . (r2 x r3)).
double determinant(const VECTOR &r1, const VECTOR &r2, const VECTOR &r3)
{
    return r1.x * (r2.y * r3.z - r2.z * r3.y) - r1.y * (r2.x * r3.z - r2.z * r3.x) + r1.z * (r2.x * r3.y - r2.y * r3.x);
}

// Writes v / divisor into out's components.
void scale_into(const VECTOR &v, double divisor, VECTOR &out)
{
    out.x = v.x / divisor;
    out.y = v.y / divisor;
    out.z = v.z / divisor;
}

// lo - tolerance <= p <= hi + tolerance, with lo and hi the smaller and the
// larger of the two corner components.
bool within_range(double p, double c1, double c2, double tolerance)
{
    double lo = c1 < c2 ? c1 : c2;
    double hi = c1 < c2 ? c2 : c1;
    return lo - tolerance <= p && p <= hi + tolerance;
}

} // namespace

VECTOR *VECTOR_construct(double x, double y, double z)
{
    VECTOR *vector = FRAME_new_record<VECTOR>("VECTOR_construct: insufficient memory!");
    VECTOR_initialize(vector, x, y, z);
    return vector;
}

void VECTOR_initialize(VECTOR *vector, double x, double y, double z)
{
    vector->type = VECTOR_TYPE;
    vector->index = -1;
    vector->x = x;
    vector->y = y;
    vector->z = z;
    vector->count = 0;
}

void VECTOR_destroy(VECTOR *vector)
{
    if (vector != nullptr) MEM_free(vector);
}

int32_t VECTOR_compare(VECTOR *a, VECTOR *b, double tolerance)
{
    if (a == nullptr || b == nullptr) return 1;
    bool same = std::fabs(a->x - b->x) <= tolerance && std::fabs(a->y - b->y) <= tolerance &&
                std::fabs(a->z - b->z) <= tolerance;
    return same ? 0 : 1;
}

int32_t VECTOR_inside_box(VECTOR *point, VECTOR *corner1, VECTOR *corner2, double tolerance)
{
    bool inside = within_range(point->x, corner1->x, corner2->x, tolerance) &&
                  within_range(point->y, corner1->y, corner2->y, tolerance) &&
                  within_range(point->z, corner1->z, corner2->z, tolerance);
    return inside ? 1 : 0;
}

void VECTOR_subtract(VECTOR *a, VECTOR *b, VECTOR *out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

void VECTOR_add(VECTOR *a, VECTOR *b, VECTOR *out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

void VECTOR_cross_product(VECTOR *a, VECTOR *b, VECTOR *out)
{
    out->x = a->y * b->z - a->z * b->y;
    out->y = a->z * b->x - a->x * b->z;
    out->z = a->x * b->y - a->y * b->x;
}

double VECTOR_dot_product(VECTOR *a, VECTOR *b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

double VECTOR_magnitude(VECTOR *vector)
{
    if (vector->x == 0.0 && vector->y == 0.0 && vector->z == 0.0) return 0.0;
    return std::sqrt(vector->x * vector->x + vector->y * vector->y + vector->z * vector->z);
}

double VECTOR_angle_tolerance_sine(double tolerance)
{
    return std::sin(tolerance * GEOMETRY_DEGREES_TO_RADIANS);
}

int32_t VECTOR_classify_angle(VECTOR *prev, VECTOR *corner, VECTOR *next, VECTOR *normal, int32_t orientation,
                              double tolerance)
{
    return VECTOR_classify_angle_by_sine(prev, corner, next, normal, orientation,
                                         VECTOR_angle_tolerance_sine(tolerance));
}

int32_t VECTOR_classify_angle_by_sine(VECTOR *prev, VECTOR *corner, VECTOR *next, VECTOR *normal, int32_t orientation,
                                      double sine)
{
    if (prev == corner || prev == next || corner == next) return CORNER_STRAIGHT;

    VECTOR a{};
    VECTOR b{};
    VECTOR k{};
    VECTOR_subtract(next, corner, &a);
    VECTOR_subtract(prev, corner, &b);
    // K points along the polygon's normal at a convex corner for either ring direction.
    if (orientation == 0) {
        VECTOR_cross_product(&a, &b, &k);
    } else {
        VECTOR_cross_product(&b, &a, &k);
    }

    // |sin| of the angle between the edges. An edge of zero length gives
    // 0 / 0 = NaN, which never counts as collinear.
    double ratio = VECTOR_magnitude(&k) / (VECTOR_magnitude(&a) * VECTOR_magnitude(&b));
    if (sine >= ratio) return CORNER_STRAIGHT;

    if (normal == nullptr) return CORNER_UNORIENTED;
    return VECTOR_dot_product(normal, &k) > 0.0 ? CORNER_CONVEX : CORNER_REFLEX;
}

int32_t VECTOR_segments_intersect(VECTOR *p1, VECTOR *p2, VECTOR *q1, VECTOR *q2, double tolerance, VECTOR *out)
{
    if (p1 == q1 || p1 == q2 || p2 == q1 || p2 == q2) return 0;
    // A crossing at a shared end point does not count.
    if (VECTOR_compare(p1, q1, tolerance) == 0 || VECTOR_compare(p1, q2, tolerance) == 0 ||
        VECTOR_compare(p2, q1, tolerance) == 0 || VECTOR_compare(p2, q2, tolerance) == 0) {
        return 0;
    }

    VECTOR span1{};
    VECTOR span2{};
    VECTOR_subtract(p2, p1, &span1);
    VECTOR_subtract(q2, q1, &span2);
    double length1 = VECTOR_magnitude(&span1);
    double length2 = VECTOR_magnitude(&span2);
    // A segment of zero length has no direction and never intersects.
    if (length1 == 0.0 || length2 == 0.0) return 0;
    VECTOR d1{};
    VECTOR d2{};
    scale_into(span1, length1, d1);
    scale_into(span2, length2, d2);

    VECTOR w{};
    VECTOR_subtract(q1, p1, &w);
    // Segments that do not lie in one plane never meet.
    if (!(std::fabs(determinant(w, d1, d2)) < GEOMETRY_EPSILON)) return 0;

    VECTOR k{};
    VECTOR_cross_product(&d1, &d2, &k);
    double k_length = VECTOR_magnitude(&k);
    if (k_length < GEOMETRY_EPSILON) return 0;

    double t = determinant(w, d2, k) / (k_length * k_length);
    VECTOR crossing{};
    crossing.x = p1->x + t * d1.x;
    crossing.y = p1->y + t * d1.y;
    crossing.z = p1->z + t * d1.z;

    if (VECTOR_inside_box(&crossing, p1, p2, tolerance) == 0 || VECTOR_inside_box(&crossing, q1, q2, tolerance) == 0) {
        return 0;
    }
    if (out != nullptr) {
        out->x = crossing.x;
        out->y = crossing.y;
        out->z = crossing.z;
    }
    return 1;
}

int32_t VECTOR_side_of_plane(VECTOR *point, double a, double b, double c, double d, double tolerance)
{
    double distance = a * point->x + b * point->y + c * point->z + d;
    if (distance < -tolerance) return PLANE_BACK;
    if (distance > tolerance) return PLANE_FRONT;
    return PLANE_ON;
}
