// Hosts of the Windows DLLs read the records at these offsets; the cross
// build stops here if a record changes. (The native layout is checked by the
// test suite.)
#include "api/record_layout.h"
#include "polymesh.h"

#include <cstddef>

#if defined(_WIN32)
#if defined(_WIN64)
#define POLYMESH_AT(record, field, offset32, offset64) \
    static_assert(offsetof(record, field) == (offset64), #record "." #field " moved");
#define POLYMESH_SIZE(record, size32, size64) static_assert(sizeof(record) == (size64), #record " changed size");
#else
#define POLYMESH_AT(record, field, offset32, offset64) \
    static_assert(offsetof(record, field) == (offset32), #record "." #field " moved");
#define POLYMESH_SIZE(record, size32, size64) static_assert(sizeof(record) == (size32), #record " changed size");
#endif
POLYMESH_RECORD_FIELDS(POLYMESH_AT)
POLYMESH_RECORD_SIZES(POLYMESH_SIZE)
#undef POLYMESH_AT
#undef POLYMESH_SIZE
#endif

// Hosts pass and receive these codes as plain ints: their values are fixed.
static_assert(CORNER_UNORIENTED == 0 && CORNER_STRAIGHT == 1 && CORNER_CONVEX == 2 && CORNER_REFLEX == 3,
              "corner classes changed");
static_assert(CORNER_RULE_REFLEX_BLOCKS == 0 && CORNER_RULE_STRAIGHT_BLOCKS == 2, "corner rules changed");
static_assert(TRACE_CLOSED == 1 && TRACE_BLOCKED == 2 && TRACE_CONSUMED == 3, "trace results changed");
static_assert(ORDER_ASCENDING == 1 && ORDER_DESCENDING == 2, "order directions changed");
