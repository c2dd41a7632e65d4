// The final, process-ending step of the fatal-error path. Test and fuzz builds
// may link their own version of this file instead.
#include "base/base.h"

#include <cstdlib>

void FRAME_end_process(int status)
{
    // The normal process exit flushes every open stream.
    std::exit(status);
}
