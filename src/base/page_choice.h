// Which pages the next slab of the record pools takes: huge or small.
//
// Huge pages cut page faults and translation misses 512-fold where the
// system has them ready. On a virtual machine that hands freed memory back
// to its host, a huge page met for the first time can cost several times
// what its 512 small pages do (measured: about 3 s per GB against 0.4 to
// 0.9 s per GB; 0.04 to 0.16 s per GB once the memory is back). The pools
// time how long each slab takes to fill with pages and keep a running
// estimate per kind: while huge pages come fast they are taken; once they
// come slowly, small pages are tried and the cheaper kind is taken, the other
// tried again every PROBE_INTERVAL slabs so that a change back is seen.
// Huge pages keep the benefit of the doubt up to HUGE_BIAS times the cost of
// small ones, for the translation misses they save afterwards.
#pragma once

#include <cstdint>

struct PAGE_choice {
    // Seconds per byte below which huge pages are taken without comparing.
    static constexpr double FAST_HUGE = 0.3e-9;
    static constexpr double HUGE_BIAS = 1.5;
    static constexpr uint32_t PROBE_INTERVAL = 16;
    // Weight of the newest measurement in the running estimates.
    static constexpr double WEIGHT = 0.25;

    // Running estimates in seconds per byte; negative while not measured.
    double huge = -1.0;
    double small = -1.0;
    uint32_t since_probe = 0;

    // The kind the estimates favour, without counting towards a probe.
    bool prefers_huge() const
    {
        if (huge < 0.0 || huge <= FAST_HUGE) return true;
        if (small < 0.0) return false;
        return huge <= HUGE_BIAS * small;
    }

    // The kind the next slab takes: the favoured one, or the other one
    // every PROBE_INTERVAL slabs while the two are being compared.
    bool next_is_huge()
    {
        if (huge < 0.0 || huge <= FAST_HUGE) {
            since_probe = 0;
            return true;
        }
        if (small < 0.0) return false;
        bool favoured = prefers_huge();
        if (++since_probe >= PROBE_INTERVAL) {
            since_probe = 0;
            return !favoured;
        }
        return favoured;
    }

    // Records that bytes of the given kind took seconds to fill.
    void record(bool was_huge, double seconds, double bytes)
    {
        double per_byte = seconds / bytes;
        double &estimate = was_huge ? huge : small;
        estimate = estimate < 0.0 ? per_byte : estimate + (per_byte - estimate) * WEIGHT;
    }
};
