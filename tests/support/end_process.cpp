// The test programs' process-ending step: flush every stream and leave at
// once, without exit handlers. A fatal error ends the process with records
// still allocated by design; leaving here keeps the leak checker of the
// sanitizer build from replacing the exit status the death tests check.
#include "base/base.h"

#include <cstdio>
#include <unistd.h>

void FRAME_end_process(int status)
{
    std::fflush(nullptr);
    _exit(status);
}
