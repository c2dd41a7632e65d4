/*
 * polymesh.h - the public interface of the polymesh library.
 *
 * The library builds polygon meshes, conditions them for rendering and
 * partitions them in space. Every collection is a DLLIST of tagged records;
 * a host reads the records below directly, so their field order and widths
 * are part of the interface. There are no accessor functions.
 *
 * Failure model: invalid input (a required pointer that is null, a record
 * that breaks a rule of the data model, a malformed file) and exhausted
 * memory are not returned as error codes. The library prints
 * "\n\n   ERROR: <message>\n\n   exiting program...\n" on standard output,
 * waits for one key when standard input is a terminal, and ends the process
 * with exit status 1. Only DLL_MEM_alloc reports exhaustion by returning null.
 *
 * Ownership: records come from zero-filled heap blocks and belong to their
 * creator until released with their own destroy operation (never with
 * DLL_MEM_free). A polygon owns its vertices; a mesh holds polygons by
 * reference (POLYGON.references counts the meshes that hold it); lists own
 * their nodes, never their entries. Everything handed back belongs to the host.
 *
 * Console text: the library writes its progress counters, warnings and
 * fatal reports to standard output (a Windows DLL through its own C
 * runtime). A warning starts a line with "WARNING: " (the library writes
 * "\nWARNING: <message>") and runs to the next control character other
 * than a tab, usually the newline that starts the next text; a host may
 * pick these lines out of the text to show them apart from the progress
 * counters, which redraw one console line. A fatal report starts at the
 * last "\n\n   ERROR: ".
 *
 * The library is used from one thread at a time; nothing is locked.
 * Some operations hand parts of their work to helper threads of their own
 * where the mesh is large and the process may use several cores: linking,
 * the unique vertex list, unlinking, the polygon normals, and the release
 * of a mesh's emptied storage. The helpers write no record (the release's
 * helper only unmaps emptied storage) and are done before the operation
 * returns; the calling thread writes every result and prints every byte in
 * the order a single thread would, so the host sees one thread's records,
 * console text and fatal path. Where a helper cannot be started the calling
 * thread does its work.
 *
 * Valid C99 and C++.
 */
#ifndef POLYMESH_H
#define POLYMESH_H

#include <stdint.h>

/* The library's version, the version of the shared library. */
#define POLYMESH_VERSION "0.1"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- export decoration ------------------------------------------------ */

#if defined(_WIN32)
#  if defined(POLYMESH_BUILDING)
     /* The module-definition file names the exports and their ordinals. */
#    define POLYMESH_API
#  else
#    define POLYMESH_API __declspec(dllimport)
#  endif
#  define POLYMESH_CALL __cdecl
#  define POLYMESH_ENTRY_CALL __stdcall
#else
#  if defined(__GNUC__)
#    define POLYMESH_API __attribute__((visibility("default")))
#  else
#    define POLYMESH_API
#  endif
#  define POLYMESH_CALL
#  define POLYMESH_ENTRY_CALL
#endif

/* ---- record type tags ------------------------------------------------- */

/* The `type` field that begins every tagged record. A DLLIST refuses to
   hold records of different tags. BSPTREE and DLLIST nodes carry no tag. */
enum {
    MESH_TYPE = 1,     /* MESH */
    POLYGON_TYPE = 2,  /* POLYGON */
    VERTEX_TYPE = 3,   /* VERTEX */
    VECTOR_TYPE = 4,   /* VECTOR */
    MATERIAL_TYPE = 5, /* MATERIAL */
    CELL_TYPE = 6      /* CELL */
};

/* ---- vertex field selector -------------------------------------------- */

/* Bit set choosing vertex fields; an operation taking a selector is followed
   by one argument per set bit, in the order x, y, z, u, v. */
enum {
    VERTEX_FIELD_X = 1,  /* position x */
    VERTEX_FIELD_Y = 2,  /* position y */
    VERTEX_FIELD_Z = 4,  /* position z */
    VERTEX_FIELD_U = 8,  /* texture coordinate u */
    VERTEX_FIELD_V = 16  /* texture coordinate v */
};

/* ---- flag words -------------------------------------------------------- */

/* VERTEX.attributes */
enum {
    VERTEX_ATTR_UV = 0x1,          /* Bit 0: u and v are present */
    VERTEX_ATTR_COLOR = 0x2,       /* Bit 1: color is present */
    VERTEX_ATTR_VISIBLE = 0x4,     /* Bit 2: the edge from this vertex to next is visible */
    VERTEX_ATTR_VISITED = 0x10000  /* Bit 16: work mark of convex consolidation */
};

/* POLYGON.flags */
enum {
    POLYGON_FLAG_ORIENTATION = 0x1,  /* Bit 0: 0 counter-clockwise, 1 clockwise about the normal */
    POLYGON_FLAG_CONSUMED = 0x10000  /* Bit 16: work mark of convex consolidation */
};

/* MATERIAL.flags */
enum {
    MATERIAL_FLAG_TEXTURE_MAP = 0x1, /* Bit 0: texture_map is set */
    MATERIAL_FLAG_COLOR = 0x2        /* Bit 1: color is set */
};

/* Face flags of a box test and CELL.face_flags: a polygon lying in the plane
   of a face meets the box only when that face's bit is set. */
enum {
    FACE_FLAG_MIN_X = 0x1,  /* Bit 0: face x = minimum x */
    FACE_FLAG_MAX_X = 0x2,  /* Bit 1: face x = maximum x */
    FACE_FLAG_MIN_Y = 0x4,  /* Bit 2: face y = minimum y */
    FACE_FLAG_MAX_Y = 0x8,  /* Bit 3: face y = maximum y */
    FACE_FLAG_MIN_Z = 0x10, /* Bit 4: face z = minimum z */
    FACE_FLAG_MAX_Z = 0x20  /* Bit 5: face z = maximum z */
};

/* Side codes of the plane tests. A plane is five doubles by value:
   a, b, c (normal, any length), d (offset) and a tolerance compared with the
   unnormalised distance a*x + b*y + c*z + d. */
enum {
    PLANE_FRONT = 1,   /* distance > tolerance (polygons: none behind) */
    PLANE_BACK = 2,    /* distance < -tolerance (polygons: none in front) */
    PLANE_ON = 3,      /* |distance| <= tolerance (polygons: all on the plane) */
    PLANE_SPANNING = 4 /* polygons only: vertices on both sides */
};

/* Results of DLL_POLYGON_partition_with_plane. */
enum {
    PARTITION_FRONT = 1,    /* whole copy in *front */
    PARTITION_BACK = 2,     /* whole copy in *back */
    PARTITION_COPLANAR = 3, /* whole copy in *front */
    PARTITION_SPLIT = 4     /* pieces in *front and *back (back may be null) */
};

/* Corner classes of DLL_VECTOR_classify_angle. */
enum {
    CORNER_UNORIENTED = 0, /* not straight, and no normal to tell convex from reflex */
    CORNER_STRAIGHT = 1,   /* the edges run on in one line within the tolerance */
    CORNER_CONVEX = 2,     /* turns the way the ring runs about the normal */
    CORNER_REFLEX = 3      /* turns against it */
};

/* Corner rules of convex consolidation: which corners block a merge. */
enum {
    CORNER_RULE_REFLEX_BLOCKS = 0,  /* reflex corners only (as is every value but 2) */
    CORNER_RULE_STRAIGHT_BLOCKS = 2 /* reflex and straight corners */
};

/* Results of DLL_POLYGON_consolidate_convex. */
enum {
    TRACE_CLOSED = 1,  /* the outline closed; output holds it */
    TRACE_BLOCKED = 2, /* a corner blocked a crossing; its link was removed */
    TRACE_CONSUMED = 3 /* the outline ran into a polygon already consumed */
};

/* Directions of DLL_DLLIST_order. */
enum {
    ORDER_ASCENDING = 1, /* smallest index first */
    ORDER_DESCENDING = 2 /* largest index first */
};

/* ---- records ------------------------------------------------------------ */

struct MESH;
struct POLYGON;
struct VERTEX;
struct MATERIAL;

/* A list node. A list is the address of its first node; null is empty.
   New entries go to the front. The list owns its nodes, not its entries. */
typedef struct DLLIST {
    void *entry;          /* the tagged record held; never null */
    struct DLLIST *next;  /* following node; null at the last node */
    struct DLLIST *prev;  /* preceding node; null at the first node */
} DLLIST;

/* Point, direction, normal or box corner (tag 4). */
typedef struct VECTOR {
    int32_t type;   /* VECTOR_TYPE */
    int32_t index;  /* -1 after initialisation; list position in unique normal lists */
    double x;       /* first component */
    double y;       /* second component */
    double z;       /* third component */
    int32_t count;  /* 0 after initialisation; averaging count in unique normal lists */
} VECTOR;

/* Named surface description shared by many polygons (tag 5). */
typedef struct MATERIAL {
    int32_t type;          /* MATERIAL_TYPE */
    int32_t index;         /* 0 at construction; set by DLL_DLLIST_index_list */
    char name[32];         /* at most 31 characters, zero-terminated; lookup key */
    int32_t flags;         /* MATERIAL_FLAG_* */
    char texture_map[32];  /* texture map file name; meaningful with MATERIAL_FLAG_TEXTURE_MAP */
    uint8_t color[4];      /* a, r, g, b; meaningful with MATERIAL_FLAG_COLOR */
    DLLIST *polygons;      /* the POLYGONs that use this material; null when none */
    int32_t reserved;      /* 0 at construction; copied by DLL_MATERIAL_duplicate */
} MATERIAL;

/* One corner of one polygon (tag 3). Never shared between polygons. */
typedef struct VERTEX {
    int32_t type;             /* VERTEX_TYPE */
    int32_t index;            /* 0 when constructed; list position in unique vertex lists */
    struct POLYGON *polygon;  /* the polygon whose ring holds it; null while free */
    struct VERTEX *next;      /* next vertex of the ring (a ring of one points to itself) */
    struct VERTEX *prev;      /* previous vertex of the ring */
    struct VERTEX *adjacent;  /* neighbour's vertex at this position for the edge starting here; null if unlinked */
    VECTOR position;          /* coordinates */
    uint32_t attributes;      /* VERTEX_ATTR_* */
    double u;                 /* texture coordinate; meaningful with VERTEX_ATTR_UV */
    double v;                 /* texture coordinate; meaningful with VERTEX_ATTR_UV */
    uint8_t color[4];         /* alpha, red, green, blue; meaningful with VERTEX_ATTR_COLOR */
    char file_name[32];       /* source file name, filled by the loaders */
    char object_name[32];     /* source object name, filled by the loaders */
    int32_t file_index;       /* the vertex's number in the source file */
    int32_t reserved;         /* 0 when constructed; copied by DLL_VERTEX_duplicate */
} VERTEX;

/* A planar face: a closed ring of its own vertices (tag 2). */
typedef struct POLYGON {
    int32_t type;               /* POLYGON_TYPE */
    int32_t index;              /* 0 when constructed; list positions may be stored here */
    int32_t references;         /* number of meshes that hold the polygon */
    VERTEX *vertices;           /* first vertex of the ring; null when empty */
    struct MATERIAL *material;  /* the polygon's material, or null */
    VECTOR normal;              /* unit normal of the plane; zero until calculated */
    uint32_t flags;             /* POLYGON_FLAG_* */
    char file_name[32];         /* source file name, filled by the loaders */
    char object_name[32];       /* source object name, filled by the loaders */
    int32_t face_number;        /* the face's number in the source file */
    int32_t reserved;           /* 0 when constructed; copied by DLL_POLYGON_copy_attributes */
} POLYGON;

/* A set of polygons held by reference (tag 1). */
typedef struct MESH {
    int32_t type;      /* MESH_TYPE */
    int32_t index;     /* 0 at construction; set by DLL_DLLIST_index_list */
    DLLIST *polygons;  /* the mesh's POLYGONs, newest first; null when empty */
    int32_t reserved;  /* 0 at construction; never used by the library */
} MESH;

/* One box of a grid subdivision (tag 6). Owns its mesh record, not the
   polygons in it: they are the source mesh's, each counted once more. */
typedef struct CELL {
    int32_t type;        /* CELL_TYPE */
    int32_t index;       /* 0 when constructed */
    VECTOR min;          /* minimum corner, a copy of the whole record given */
    VECTOR max;          /* maximum corner, a copy of the whole record given */
    int32_t face_flags;  /* FACE_FLAG_* the cell was made with */
    MESH *mesh;          /* the source mesh's polygons that meet the box */
    int32_t reserved;    /* 0 when constructed; never used by the library */
} CELL;

/* A node of a binary space partitioning tree (no tag). The tree owns its
   nodes only; the splitters belong to the mesh the tree was built from. */
typedef struct BSPTREE {
    POLYGON *splitter;      /* the node's splitting polygon */
    struct BSPTREE *front;  /* polygons in front of the splitter's plane or in it; null when empty */
    struct BSPTREE *back;   /* polygons behind the plane; null when empty */
    int32_t reserved;       /* 0 when constructed; never used by the library */
} BSPTREE;

/* ---- entry routine and memory ------------------------------------------ */

/* Loader entry routine: reports success (1) for every reason; no other effect. */
POLYMESH_API int32_t POLYMESH_ENTRY_CALL DllEntryPoint(void *module, uint32_t reason, void *reserved);

/* A zero-filled block of count * size bytes, or null when the heap cannot
   supply it or count * size overflows or is negative. Never ends the process. */
POLYMESH_API void *POLYMESH_CALL DLL_MEM_alloc(int32_t count, int32_t size);
/* Releases a block from DLL_MEM_alloc or a name block the library handed
   over for release. Null does nothing. Never use it on records. */
POLYMESH_API void POLYMESH_CALL DLL_MEM_free(void *address);

/* Erases the console line: "\r", nine tabs, five spaces, "\r"; no flush. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_report_clear_line(void);

/* ---- DLLIST -------------------------------------------------------------- */

/* Puts entry at the front; returns the new first node. Ends the process on a
   null entry, an entry whose tag differs from the first entry's, or no memory. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_DLLIST_add_entry(DLLIST *list, void *entry);
/* Adds entry unless the same address is already held; returns the first node. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_DLLIST_add_unique_entry(DLLIST *list, void *entry);
/* Removes the first node holding entry (the entry is not freed); returns the
   first node. An entry not held leaves the list unchanged. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_DLLIST_remove_entry(DLLIST *list, void *entry);
/* Number of nodes; 0 for null. */
POLYMESH_API int32_t POLYMESH_CALL DLL_DLLIST_length(DLLIST *list);
/* Moves every entry of source to the front of target (source order reversed);
   the source's nodes are freed. Merging a list into itself ends the process. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_DLLIST_merge_list(DLLIST *target, DLLIST *source);
/* The entry at position n counted from 0, or null outside the list. */
POLYMESH_API void *POLYMESH_CALL DLL_DLLIST_retrieve_nth_entry(DLLIST *list, int32_t n);
/* Sets each entry's index to 0, 1, 2, ... in list order; returns the count. */
POLYMESH_API int32_t POLYMESH_CALL DLL_DLLIST_index_list(DLLIST *list);
/* Stable bubble sort on the entries' index as unsigned: direction
   ORDER_ASCENDING or ORDER_DESCENDING; any other value leaves the list
   unchanged. Returns the first node. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_DLLIST_order(DLLIST *list, int32_t direction);
/* Frees every node (not the entries); returns null. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_DLLIST_destroy(DLLIST *list);

/* ---- MATERIAL ------------------------------------------------------------ */

/* A new material named by the first 31 characters of name. A null name ends the process. */
POLYMESH_API MATERIAL *POLYMESH_CALL DLL_MATERIAL_construct(const char *name);
/* Detaches every polygon that uses it, then releases it. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_MATERIAL_destroy(MATERIAL *material);
/* A copy with the same name, flags, texture map, colour and reserved word and
   no polygons. A null material ends the process. */
POLYMESH_API MATERIAL *POLYMESH_CALL DLL_MATERIAL_duplicate(MATERIAL *material);
/* Sets the texture map (first 31 characters). Null arguments do nothing. */
POLYMESH_API void POLYMESH_CALL DLL_MATERIAL_assign_texture_map(MATERIAL *material, const char *name);
/* Copies four colour bytes a, r, g, b. Null arguments do nothing. */
POLYMESH_API void POLYMESH_CALL DLL_MATERIAL_assign_color(MATERIAL *material, const uint8_t *color);
/* Lists the polygon in the material (the polygon's material field is not
   touched; prefer DLL_POLYGON_assign_material). Null arguments do nothing. */
POLYMESH_API void POLYMESH_CALL DLL_MATERIAL_add_polygon(MATERIAL *material, POLYGON *polygon);
/* Takes the polygon out of the material's list. Null arguments do nothing. */
POLYMESH_API void POLYMESH_CALL DLL_MATERIAL_remove_polygon(MATERIAL *material, POLYGON *polygon);
/* The material of that exact name in *list, made and put at the front when
   missing. A null list address or name ends the process. */
POLYMESH_API MATERIAL *POLYMESH_CALL DLL_MATERIAL_add_to_list(DLLIST **list, const char *name);
/* Takes the named material out of *list (not destroyed) and returns it, or
   null. A null list address or name ends the process. */
POLYMESH_API MATERIAL *POLYMESH_CALL DLL_MATERIAL_remove_from_list(DLLIST **list, const char *name);
/* The first material of that exact name, or null. A null name ends the process. */
POLYMESH_API MATERIAL *POLYMESH_CALL DLL_MATERIAL_retrieve_from_list(DLLIST *list, const char *name);
/* Destroys every material and frees the nodes; reset your variable to null. */
POLYMESH_API void POLYMESH_CALL DLL_MATERIAL_destroy_list(DLLIST *list);

/* ---- MESH ---------------------------------------------------------------- */

/* A new empty mesh. */
POLYMESH_API MESH *POLYMESH_CALL DLL_MESH_construct(void);
/* Removes every polygon and destroys those no other mesh holds. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_destroy(MESH *mesh);
/* Puts the polygon at the front and counts the reference. Null arguments or
   an orientation bit unlike the first polygon's end the process. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_add_polygon(MESH *mesh, POLYGON *polygon);
/* Cuts the polygon's adjacency links, removes it from the list and lowers its
   references (even when not held); returns it, not destroyed. Nulls end the process. */
POLYMESH_API POLYGON *POLYMESH_CALL DLL_MESH_remove_polygon(MESH *mesh, POLYGON *polygon);
/* Adds the six faces of the axis-aligned box min-max as new quadrilaterals
   (faces x max, x min, y min, y max, z max, z min from the front). Null
   arguments or an orientation other than 0 or 1 end the process. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_add_box(MESH *mesh, VECTOR *min, VECTOR *max, int32_t orientation);
/* Moves every polygon of source to the front of target (source order reversed). */
POLYMESH_API void POLYMESH_CALL DLL_MESH_merge_mesh(MESH *target, MESH *source);
/* Gives every polygon whose material is old (by address) the material new. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_substitute_material(MESH *mesh, MATERIAL *old_material, MATERIAL *new_material);
/* Address of a cell holding the mean vertex count (0.0 without polygons).
   A null mesh ends the process. */
POLYMESH_API double *POLYMESH_CALL DLL_MESH_average_vertices_per_polygon(MESH *mesh);
/* Prints every polygon and vertex on standard output. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_dump(MESH *mesh);

/* ---- MESH extents -------------------------------------------------------- */

/* Axis-aligned bounding box of the positions; writes x, y, z of both corners
   (1e8 / -1e8 without vertices). Null arguments end the process. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_get_bounding_box(MESH *mesh, VECTOR *min, VECTOR *max);
/* Sphere around the bounding box centre through the farthest vertex
   (centre 0, 0, 0 and radius 0 without vertices; a radius that is not a
   number when a coordinate is not a number). Nulls end the process. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_get_bounding_sphere(MESH *mesh, VECTOR *centre, double *radius);
/* Smallest u and v of the vertices that carry texture coordinates (1e8 when
   none); a null output address is skipped. A null mesh ends the process
   unless both output addresses are null. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_return_minimum_UVcoordinates(MESH *mesh, double *u, double *v);

/* ---- POLYGON --------------------------------------------------------------- */

/* A new polygon without vertices. */
POLYMESH_API POLYGON *POLYMESH_CALL DLL_POLYGON_construct(void);
/* Destroys the vertices and releases the polygon; does nothing for null or
   while a mesh still holds it (references not 0). */
POLYMESH_API void POLYMESH_CALL DLL_POLYGON_destroy(POLYGON *polygon);
/* A copy with new, unlinked vertices and references 0. A null polygon or one
   without vertices ends the process. */
POLYMESH_API POLYGON *POLYMESH_CALL DLL_POLYGON_duplicate(POLYGON *polygon);
/* Inserts a free vertex just ahead of before (passing the first vertex
   appends); before is unused for an empty ring. Ends the process on nulls or
   a vertex that already belongs to a polygon. */
POLYMESH_API void POLYMESH_CALL DLL_POLYGON_add_vertex(POLYGON *polygon, VERTEX *vertex, VERTEX *before);
/* Takes the vertex out of the ring (clearing the links of its two edges) and
   returns it free. Ends the process on nulls or a vertex of another polygon. */
POLYMESH_API VERTEX *POLYMESH_CALL DLL_POLYGON_remove_vertex(POLYGON *polygon, VERTEX *vertex);
/* Number of vertices in the ring. */
POLYMESH_API int32_t POLYMESH_CALL DLL_POLYGON_vertex_count(POLYGON *polygon);
/* Copies material, normal, flags, source names, face number and reserved word. */
POLYMESH_API void POLYMESH_CALL DLL_POLYGON_copy_attributes(POLYGON *target, POLYGON *source);
/* Sets the orientation bit to bit 0 of orientation. A null polygon ends the process. */
POLYMESH_API void POLYMESH_CALL DLL_POLYGON_assign_orientation(POLYGON *polygon, int32_t orientation);
/* Moves the polygon from its old material's list to the new one's (null
   clears it). A null polygon ends the process. */
POLYMESH_API void POLYMESH_CALL DLL_POLYGON_assign_material(POLYGON *polygon, MATERIAL *material);
/* Unit normal of the corner at the first vertex; null or fewer than three
   vertices leave it unchanged. */
POLYMESH_API void POLYMESH_CALL DLL_POLYGON_calculate_normal(POLYGON *polygon);

/* ---- VERTEX ---------------------------------------------------------------- */

/* A new free vertex at a copy of the whole position record. Null ends the process. */
POLYMESH_API VERTEX *POLYMESH_CALL DLL_VERTEX_construct(VECTOR *position);
/* Takes the vertex out of its ring (or unlinks a free one) and releases it. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_VERTEX_destroy(VERTEX *vertex);
/* A free, unlinked copy with the same position, attributes and source fields.
   Null ends the process. */
POLYMESH_API VERTEX *POLYMESH_CALL DLL_VERTEX_duplicate(VERTEX *vertex);
/* Links p's edge to q and, when q's side is free, q.prev's edge back to p.next. */
POLYMESH_API void POLYMESH_CALL DLL_VERTEX_link(VERTEX *p, VERTEX *q);
/* Clears the vertex's link and the mirrored link pointing back. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_VERTEX_unlink(VERTEX *vertex);
/* Sets u, v and VERTEX_ATTR_UV. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_VERTEX_assign_texture_coordinates(VERTEX *vertex, double u, double v);
/* Copies four colour bytes a, r, g, b and sets VERTEX_ATTR_COLOR. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_VERTEX_assign_color(VERTEX *vertex, const uint8_t *color);
/* Sets (visible non-zero) or clears VERTEX_ATTR_VISIBLE. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_VERTEX_assign_visibility(VERTEX *vertex, int32_t visible);
/* Gives target, lying on start-end, interpolated texture coordinates and colour. */
POLYMESH_API void POLYMESH_CALL DLL_VERTEX_interpolate_attributes(VERTEX *target, VERTEX *start, VERTEX *end);
/* 0 when the texture coordinates agree within tolerance (or both lack them), else 1. */
POLYMESH_API int32_t POLYMESH_CALL DLL_VERTEX_compare_texture_coordinates(VERTEX *a, VERTEX *b, double tolerance);
/* 0 when the colours agree within tolerance per byte (or both lack them), else 1. */
POLYMESH_API int32_t POLYMESH_CALL DLL_VERTEX_compare_colors(VERTEX *a, VERTEX *b, double tolerance);
/* 1 and the crossing point in out when the ring crosses the plane along the
   edge leaving the vertex; else 0. The vertex must be in a ring. */
POLYMESH_API int32_t POLYMESH_CALL DLL_VERTEX_edge_intersects_plane(VERTEX *vertex, double a, double b, double c, double d, double tolerance, VECTOR *out);

/* ---- VECTOR ---------------------------------------------------------------- */

/* A new vector (index -1, count 0). */
POLYMESH_API VECTOR *POLYMESH_CALL DLL_VECTOR_construct(double x, double y, double z);
/* Sets type, index -1, the components and count 0. */
POLYMESH_API void POLYMESH_CALL DLL_VECTOR_initialize(VECTOR *vector, double x, double y, double z);
/* Releases a vector from DLL_VECTOR_construct. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_VECTOR_destroy(VECTOR *vector);
/* 0 when every component agrees within tolerance (inclusive), else 1 (also for null). */
POLYMESH_API int32_t POLYMESH_CALL DLL_VECTOR_compare(VECTOR *a, VECTOR *b, double tolerance);
/* 1 when the point lies in the box of the two corners (either order) widened by tolerance. */
POLYMESH_API int32_t POLYMESH_CALL DLL_VECTOR_inside_box(VECTOR *point, VECTOR *corner1, VECTOR *corner2, double tolerance);
/* out = a - b (x, y, z only; out may be a or b). */
POLYMESH_API void POLYMESH_CALL DLL_VECTOR_subtract(VECTOR *a, VECTOR *b, VECTOR *out);
/* out = a + b (x, y, z only; out may be a or b). */
POLYMESH_API void POLYMESH_CALL DLL_VECTOR_add(VECTOR *a, VECTOR *b, VECTOR *out);
/* out = a x b; out must be a third record. */
POLYMESH_API void POLYMESH_CALL DLL_VECTOR_cross_product(VECTOR *a, VECTOR *b, VECTOR *out);
/* Address of the library's cell holding a . b; the next call overwrites it. */
POLYMESH_API double *POLYMESH_CALL DLL_VECTOR_dot_product(VECTOR *a, VECTOR *b);
/* Address of the library's cell holding |vector|; the next call overwrites it. */
POLYMESH_API double *POLYMESH_CALL DLL_VECTOR_magnitude(VECTOR *vector);
/* Corner prev-corner-next: CORNER_STRAIGHT within the tolerance (degrees),
   else CORNER_UNORIENTED without a normal, CORNER_CONVEX or CORNER_REFLEX
   about the normal (orientation: the ring's POLYGON_FLAG_ORIENTATION bit). */
POLYMESH_API int32_t POLYMESH_CALL DLL_VECTOR_classify_angle(VECTOR *prev, VECTOR *corner, VECTOR *next, VECTOR *normal, int32_t orientation, double tolerance);
/* 1 when segments p1-p2 and q1-q2 cross at one point other than a shared end
   point (written to out unless null), else 0. */
POLYMESH_API int32_t POLYMESH_CALL DLL_VECTOR_segments_intersect(VECTOR *p1, VECTOR *p2, VECTOR *q1, VECTOR *q2, double tolerance, VECTOR *out);
/* PLANE_FRONT, PLANE_BACK or PLANE_ON for the point. */
POLYMESH_API int32_t POLYMESH_CALL DLL_VECTOR_side_of_plane(VECTOR *point, double a, double b, double c, double d, double tolerance);

/* ---- plane classification, splitting and intersection tests -------------- */

/* PLANE_FRONT, PLANE_BACK, PLANE_ON (coplanar) or PLANE_SPANNING for the
   polygon's vertices (PLANE_ON for a polygon without vertices). */
POLYMESH_API int32_t POLYMESH_CALL DLL_POLYGON_side_of_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance);
/* Cuts a copy of the polygon by the plane into new polygons owned by the
   caller: PARTITION_FRONT / PARTITION_COPLANAR (copy in *front),
   PARTITION_BACK (copy in *back) or PARTITION_SPLIT (pieces). The source is
   not changed; null arguments end the process, geometry never does. A
   boundary that crosses the plane an odd number of times or more than twice
   is split at the exact plane (distances without tolerance); pieces of a
   concave polygon may then be non-convex, joined by zero-width bridges. A
   distance that is not a number there gives a whole copy in *front. */
POLYMESH_API int32_t POLYMESH_CALL DLL_POLYGON_partition_with_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance, POLYGON **front, POLYGON **back);
/* 1 unless the vertices all lie beyond one face plane of the box min-max, or
   the polygon lies in a face plane whose FACE_FLAG_* bit is clear. */
POLYMESH_API int32_t POLYMESH_CALL DLL_POLYGON_intersects_box(POLYGON *polygon, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance);
/* 1 when an end of the stretch where a crosses b's plane lies within the
   stretch where b crosses a's plane. Needs calculated normals. Null polygons
   end the process. A boundary that crosses once and passes between the
   sides through a run of on-plane vertices ends its stretch at the run's
   last vertex. */
POLYMESH_API int32_t POLYMESH_CALL DLL_POLYGON_intersects_polygon(POLYGON *a, POLYGON *b, double tolerance);

/* ---- plane and grid partitioning, cells ------------------------------------ */

/* Replaces every polygon by its pieces in front of and behind the plane (whole
   copies for polygons that do not straddle it; a polygon only this mesh held
   may stay as its own record, with the fields its copy would have). */
POLYMESH_API void POLYMESH_CALL DLL_MESH_partition_with_plane(MESH *mesh, double a, double b, double c, double d, double tolerance);
/* Cuts the mesh by every plane of the grid (origin, spacing) that passes
   through its bounding box: x planes, then y, then z, with the result of one
   whole-mesh plane cut after the other; each polygon, and each piece of it,
   is tried only against the planes that cross its own bounds, so the work
   follows the pieces made. A spacing component that is not greater than zero ends the
   process; an empty mesh is left alone.
   Work is bounded before any is done: a null mesh, origin or spacing, an
   origin, spacing or mesh bound that is not finite, or more than 2^24 grid
   steps along an axis (from the origin across the mesh's bounds) ends the
   process with a message naming the operation and the limit. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_partition_with_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, double tolerance);
/* A list of CELLs, one per grid box over the bounding box (x outermost, z
   innermost, the last made first), each sharing the polygons that meet its
   box. Along an axis where the bounding box has no extent and lies on a
   grid plane, the cells make one layer from that plane up; whether the
   polygons lying in it belong to them is the face flags' choice (that axis's
   FACE_FLAG_MIN_*). The mesh is unchanged but for the references counts. A spacing
   component that is not greater than zero ends the process; an empty mesh
   gives an empty list. The limits of DLL_MESH_partition_with_3D_grid apply,
   and a subdivision into more than 2^26 cells ends the process too. Release
   with DLL_CELL_destroy per cell and DLL_DLLIST_destroy. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_MESH_subdivide_using_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t face_flags, double tolerance);
/* A cell for the box min-max holding the mesh's polygons that meet it. */
POLYMESH_API CELL *POLYMESH_CALL DLL_CELL_construct(MESH *mesh, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance);
/* Destroys the cell's mesh (polygons held elsewhere survive) and the cell. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_CELL_destroy(CELL *cell);

/* ---- BSPTREE ------------------------------------------------------------- */

/* Builds a tree choosing, at every level, the polygon at position
   index mod n of that level's list, and rebuilds the mesh so that it holds
   exactly the nodes' splitters. Null for a mesh without polygons. Needs
   calculated normals. The result is that of copying every polygon at every
   level, but only polygons that straddle a level's plane are cut and copied;
   a polygon this mesh alone held may end as its own record, with the fields
   a copy would have. */
POLYMESH_API BSPTREE *POLYMESH_CALL DLL_BSPTREE_construct(MESH *mesh, uint32_t index, double tolerance);
/* DLL_BSPTREE_construct with index (n - 1) / 2 for a mesh of n polygons when
   count is not 0 (the middle polygon of the list: every round would weigh
   that same candidate, so no search is made), and with index 0 when count
   is 0. */
POLYMESH_API BSPTREE *POLYMESH_CALL DLL_BSPTREE_construct_best(MESH *mesh, uint32_t count, double tolerance);
/* Releases the nodes; the polygons stay in their mesh. Null does nothing. */
POLYMESH_API void POLYMESH_CALL DLL_BSPTREE_destroy(BSPTREE *tree);

/* ---- adjacency links ------------------------------------------------------ */

/* Links the edge that leaves the vertex to the first free, oppositely running
   copy of that edge in the mesh (polygons in list order, rings from their
   first vertex; positions compared per coordinate within tolerance). 1 when
   a link was made, else 0. */
POLYMESH_API int32_t POLYMESH_CALL DLL_MESH_link_vertex_to_adjacent(MESH *mesh, VERTEX *vertex, double tolerance);
/* Links every shared edge of the mesh: each unlinked edge to the first free
   matching edge of a later polygon. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_link_all_adjacent_polygons(MESH *mesh, double tolerance);
/* Clears every link of the mesh. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_unlink_all_polygons(MESH *mesh);
/* Unlinks polygons whose stored normals differ by more than tolerance in a component. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_unlink_non_coplanar_polygons(MESH *mesh, double tolerance);
/* Unlinks polygons across edges drawn (VERTEX_ATTR_VISIBLE) on either side. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_unlink_polygons_separated_by_visible_edges(MESH *mesh);
/* Unlinks polygons whose materials are distinct records of different names. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_unlink_polygons_with_different_materials(MESH *mesh);
/* Unlinks polygons of one material whose texture coordinates differ at either end of the edge. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_unlink_polygons_with_discontinuous_texture_coordinates(MESH *mesh, double tolerance);
/* Unlinks polygons of one material whose colours differ at either end of the edge. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_unlink_polygons_with_different_colors(MESH *mesh, double tolerance);

/* ---- vertex clean-up and splitting ------------------------------------------ */

/* Removes repeated corners (positions equal within tolerance per coordinate)
   and drops polygons left with fewer than three vertices. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_remove_coinstant_polygon_vertices(MESH *mesh, double tolerance);
/* Removes corners where the boundary runs straight (within tolerance degrees)
   and drops polygons left with fewer than three vertices. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_consolidate_collinear_polygon_edges(MESH *mesh, double tolerance);
/* Cuts polygons of more than max_sides vertices into fans of at most
   max_sides around their first vertex. A max_sides below 3 ends the process. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_split_polygons_exceeding_max_sides(MESH *mesh, uint32_t max_sides);

/* ---- convex consolidation ------------------------------------------------- */

/* Traces one outline from the vertex of the polygon into output, crossing
   links: TRACE_CLOSED, TRACE_BLOCKED (a link was removed) or TRACE_CONSUMED.
   tolerance and corner_rule as for DLL_MESH_consolidate_into_convex_polygons. */
POLYMESH_API int32_t POLYMESH_CALL DLL_POLYGON_consolidate_convex(POLYGON *polygon, VERTEX *previous, VERTEX *vertex, POLYGON *output, double tolerance, int32_t corner_rule);
/* Replaces the linked groups of the mesh by convex polygons. tolerance is an
   angle in degrees: a corner within it of a straight line counts as
   straight; corner_rule CORNER_RULE_STRAIGHT_BLOCKS makes straight corners
   block a merge too. Needs calculated normals. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_consolidate_into_convex_polygons(MESH *mesh, double tolerance, int32_t corner_rule);

/* ---- normals and unique lists ---------------------------------------------- */

/* Calculates the normal of every polygon of the mesh. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_calculate_polygon_normals(MESH *mesh);
/* A list of one representative vertex per group of corners agreeing in the
   VERTEX_FIELD_* fields selected within tolerance; every vertex's index is set
   to its group number. The list runs from the highest group down to 0 and
   holds the mesh's own vertices. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_MESH_build_unique_vertex_list(MESH *mesh, int32_t match_fields, double tolerance);
/* A list of one representative polygon normal per group of normals equal
   within tolerance; every polygon's normal.index is set to its group number. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_MESH_build_unique_normal_list(MESH *mesh, double tolerance);
/* A list of the averaged polygon normal of each unique vertex (entry i has
   index i), all in one block the caller releases with DLL_MEM_free at the
   entry of index 0. Needs the indices left by DLL_MESH_build_unique_vertex_list. */
POLYMESH_API DLLIST *POLYMESH_CALL DLL_MESH_build_unique_vertex_normal_list(MESH *mesh, DLLIST *unique_vertices);

/* ---- coordinate checks and transforms ------------------------------------- */

/* Prints a warning for every selected coordinate (VERTEX_FIELD_* bits) outside
   minimum..maximum and returns the number of warnings. */
POLYMESH_API int32_t POLYMESH_CALL DLL_MESH_report_coordinate_range_violations(MESH *mesh, int32_t selector, double minimum, double maximum);
/* Adds the offsets to the texture coordinates of every textured vertex
   (negative offsets shift too); offsets of zero leave the mesh untouched
   and print nothing. */
POLYMESH_API void POLYMESH_CALL DLL_MESH_offset_UVcoordinates(MESH *mesh, double u_offset, double v_offset);

/* ---- scene files -------------------------------------------------------------- */

/* Loads the triangle meshes of an .ASC scene (all objects, or the one named
   by object_name) into the mesh and the materials they name into *materials
   (existing materials of that name are reused). orientation 0 or 1 picks the
   corner order. A malformed file ends the process. */
POLYMESH_API void POLYMESH_CALL DLL_ASC_load_mesh(MESH *mesh, DLLIST **materials, const char *file_name, const char *object_name, int32_t orientation);
/* The number of triangle-mesh objects of an .ASC scene. */
POLYMESH_API int32_t POLYMESH_CALL DLL_ASC_count_mesh_objects(const char *file_name);
/* Fills names[0..count-1] with new 32-byte blocks holding the objects' names
   (release each with DLL_MEM_free). */
POLYMESH_API void POLYMESH_CALL DLL_ASC_get_mesh_object_names(const char *file_name, char **names);
/* Copies the ambient colour and texture map of every .MLI library material
   onto the list's material of the same name. */
POLYMESH_API void POLYMESH_CALL DLL_MLI_get_material_attributes(DLLIST *materials, const char *file_name);
/* Loads the triangle meshes of a .3DS scene (all objects, or the one named by
   object_name) into the mesh; *materials becomes a new list of the file's
   materials. orientation 0 or 1 picks the corner order. A malformed file
   ends the process. */
POLYMESH_API void POLYMESH_CALL DLL__3DS_load_mesh(MESH *mesh, DLLIST **materials, const char *file_name, const char *object_name, int32_t orientation);
/* The number of triangle-mesh objects of a .3DS scene. */
POLYMESH_API int32_t POLYMESH_CALL DLL__3DS_count_mesh_objects(const char *file_name);
/* Fills names[0..count-1] with new 32-byte blocks holding the objects' names
   (release each with DLL_MEM_free). */
POLYMESH_API void POLYMESH_CALL DLL__3DS_get_mesh_object_names(const char *file_name, char **names);

#ifdef __cplusplus
}
#endif

#endif /* POLYMESH_H */
