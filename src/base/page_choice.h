// Which pages the next slab of the record pools takes: huge or small.
//
// Huge pages cut page faults and translation misses 512-fold where the
// system has them ready. On a virtual machine that hands freed memory back
// to its host, a huge page is either still backed (about 0.05 ms per 2 MiB)
// or must be backed again first (about 5 ms), while small pages cost a
// steady 0.3 to 0.7 ms per 2 MiB; the backed ones run out as a large load
// goes on. The pools time how long each slab takes to fill with pages and
// keep a running estimate per kind. Huge pages are taken while they come
// fast (the estimate, or the last huge slab, below FAST_HUGE); otherwise the
// cheaper kind is taken, huge pages keeping the benefit of the doubt up to
// HUGE_BIAS times the cost of small ones for the translation misses they
// save afterwards. The other kind is tried again after an interval that
// starts at PROBE_INTERVAL slabs and doubles, up to PROBE_INTERVAL_MOST,
// each time a try leaves the choice as it was, so that a change back is
// seen without paying for many slow tries.
#pragma once

#include <cstdint>

struct PAGE_choice {
    // Seconds per byte below which huge pages are taken without comparing.
    static constexpr double FAST_HUGE = 0.3e-9;
    static constexpr double HUGE_BIAS = 1.5;
    static constexpr uint32_t PROBE_INTERVAL = 16;
    static constexpr uint32_t PROBE_INTERVAL_MOST = 256;
    // Weight of the newest measurement in the running estimates.
    static constexpr double WEIGHT = 0.25;

    // Running estimates in seconds per byte; negative while not measured.
    double huge = -1.0;
    double small = -1.0;
    bool last_huge_fast = true; // the last huge slab filled below FAST_HUGE
    uint32_t since_probe = 0;
    uint32_t interval = PROBE_INTERVAL;
    bool trying = false;     // a slab of the other kind is out as a try
    bool tried_huge = false; // the kind of that slab

    // The kind the estimates favour, without counting towards a try.
    bool prefers_huge() const
    {
        if (huge < 0.0 || huge <= FAST_HUGE || last_huge_fast) return true;
        if (small < 0.0) return false;
        return huge <= HUGE_BIAS * small;
    }

    // The kind the next slab takes: the favoured one, or the other one once
    // an interval has passed while the two are being compared.
    bool next_is_huge()
    {
        if (huge < 0.0 || huge <= FAST_HUGE || last_huge_fast) {
            since_probe = 0;
            return true;
        }
        if (small < 0.0) return false;
        bool favoured = prefers_huge();
        if (++since_probe >= interval) {
            since_probe = 0;
            trying = true;
            tried_huge = !favoured;
            return !favoured;
        }
        return favoured;
    }

    // Records that bytes of the given kind took seconds to fill.
    void record(bool was_huge, double seconds, double bytes)
    {
        const bool favoured_before = prefers_huge();
        double per_byte = seconds / bytes;
        double &estimate = was_huge ? huge : small;
        estimate = estimate < 0.0 ? per_byte : estimate + (per_byte - estimate) * WEIGHT;
        if (was_huge) last_huge_fast = per_byte <= FAST_HUGE;
        if (trying && was_huge == tried_huge) {
            // A try that changed nothing waits twice as long for the next.
            trying = false;
            const bool changed = prefers_huge() != favoured_before;
            interval = changed ? PROBE_INTERVAL : (interval < PROBE_INTERVAL_MOST ? 2 * interval : interval);
        }
    }
};
