// Fuzz target of the geometry: a small mesh and a sequence of operations
// built from the input's bytes (see geometry_case.h), with the records'
// invariants checked after every step.
#include "fuzz_support.h"
#include "geometry_case.h"
#include "conditioning/conditioning.h"
#include "model/model.h"
#include "geometry/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_silence_stdout();
        ready = true;
    }
    fuzz_track_begin();
    auto body = [&] { geometry_case::run(data, size); };
    if (fuzz_ends_fatally(body)) {
        // A host process ends at a fatal error; here the next input goes on
        // in the same process, so the records the input left are freed.
        fuzz_release_leftovers();
    }
    fuzz_track_end();
    return 0;
}
