// The typed list: a doubly linked list of tagged records of one tag. A list
// is the address of its first node (null when empty); it owns its nodes and
// never its entries. New entries go to the front.
#include "base/base.h"

namespace {

// The index field that follows the type tag in every tagged record.
int32_t *entry_index(void *entry)
{
    return static_cast<int32_t *>(entry) + 1;
}

// The sort key of a node: its entry's index read as an unsigned number.
uint32_t node_key(const DLLIST *node)
{
    return static_cast<uint32_t>(*entry_index(node->entry));
}

// True when the pair (current, following) is out of order for the direction;
// equal keys are never out of order, which keeps the sort stable.
bool out_of_order(const DLLIST *current, const DLLIST *following, int32_t direction)
{
    if (direction == ORDER_ASCENDING) return node_key(current) > node_key(following);
    return node_key(current) < node_key(following);
}

// The first node holding the entry, or null.
DLLIST *find_node(DLLIST *list, const void *entry)
{
    for (DLLIST *node = list; node != nullptr; node = node->next) {
        if (node->entry == entry) return node;
    }
    return nullptr;
}

} // namespace

DLLIST *DLLIST_add_entry(DLLIST *list, void *entry)
{
    if (entry == nullptr) MESH_report_fatal_error("DLLIST_add_entry: null data pointer!");
    if (list != nullptr && DLLIST_entry_type(entry) != DLLIST_entry_type(list->entry)) {
        MESH_report_fatal_error("DLLIST_add_entry: incompatible types %d", static_cast<int>(DLLIST_entry_type(entry)));
    }
    DLLIST *node = FRAME_new_record<DLLIST>("DLLIST_add_entry: insufficient memory!");
    node->entry = entry;
    node->next = list;
    node->prev = nullptr;
    if (list != nullptr) list->prev = node;
    return node;
}

DLLIST *DLLIST_add_unique_entry(DLLIST *list, void *entry)
{
    if (find_node(list, entry) != nullptr) return list;
    return DLLIST_add_entry(list, entry);
}

DLLIST *DLLIST_remove_node(DLLIST *list, DLLIST *node)
{
    if (node == nullptr) return list;
    if (node->prev != nullptr) node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    if (node == list) list = node->next;
    MEM_free(node);
    return list;
}

DLLIST *DLLIST_remove_entry(DLLIST *list, void *entry)
{
    DLLIST *node = find_node(list, entry);
    if (node == nullptr) {
        MESH_report_trace("DLLIST_remove_entry: not found");
        return list;
    }
    return DLLIST_remove_node(list, node);
}

int32_t DLLIST_length(DLLIST *list)
{
    int32_t length = 0;
    for (DLLIST *node = list; node != nullptr; node = node->next) ++length;
    return length;
}

DLLIST *DLLIST_merge_list(DLLIST *target, DLLIST *source)
{
    // Moving the first node of a list onto itself would free the node the
    // target still starts with.
    if (source != nullptr && source == target) {
        MESH_report_fatal_error("DLLIST_merge_list: cannot merge a list into itself!");
    }
    // Each moved entry lands at the front, so the source ends up reversed
    // ahead of the target's old entries. The entry joins the target (with
    // its type check) before its source node is freed.
    while (source != nullptr) {
        target = DLLIST_add_entry(target, source->entry);
        source = DLLIST_remove_node(source, source);
    }
    return target;
}

void *DLLIST_retrieve_nth_entry(DLLIST *list, int32_t n)
{
    if (n < 0) return nullptr;
    DLLIST *node = list;
    for (int32_t step = 0; node != nullptr && step < n; ++step) node = node->next;
    return node != nullptr ? node->entry : nullptr;
}

int32_t DLLIST_index_list(DLLIST *list)
{
    int32_t count = 0;
    for (DLLIST *node = list; node != nullptr; node = node->next) *entry_index(node->entry) = count++;
    return count;
}

DLLIST *DLLIST_swap_nodes(DLLIST *p, DLLIST *q)
{
    if (p == nullptr || q == nullptr) return q;
    if (q->next == p) {
        DLLIST *earlier = q;
        q = p;
        p = earlier;
    }
    // Relinking anything but two neighbours would tear the list apart.
    if (p->next != q) MESH_report_fatal_error("DLLIST_swap_nodes: nodes are not neighbours!");
    DLLIST *after = q->next;
    DLLIST *before = p->prev;
    p->next = after;
    if (after != nullptr) after->prev = p;
    q->prev = before;
    if (before != nullptr) before->next = q;
    p->prev = q;
    q->next = p;
    return q;
}

DLLIST *DLLIST_order(DLLIST *list, int32_t direction)
{
    if (direction != ORDER_ASCENDING && direction != ORDER_DESCENDING) return list;
    // Bubble sort in full: pass i compares the first i + 1 nodes pairwise,
    // and a node that moves on stays current so it can bubble further.
    const int32_t length = DLLIST_length(list);
    for (int32_t pass = length - 1; pass >= 1; --pass) {
        DLLIST *current = list;
        for (int32_t step = 0; step < pass; ++step) {
            DLLIST *following = current->next;
            if (out_of_order(current, following, direction)) {
                DLLIST_swap_nodes(current, following);
            } else {
                current = following;
            }
        }
        while (list->prev != nullptr) list = list->prev;
    }
    return list;
}

DLLIST *DLLIST_destroy(DLLIST *list)
{
    while (list != nullptr) {
        DLLIST *following = list->next;
        MEM_free(list);
        list = following;
    }
    return nullptr;
}
