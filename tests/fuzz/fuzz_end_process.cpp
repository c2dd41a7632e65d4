// The fuzz build's process-ending step: the fatal report has been printed,
// and control goes back to the fuzz target, which counts the input as
// rejected and goes on with the next one.
#include "base/base.h"
#include "fuzz_support.h"

#include <cstdio>

void FRAME_end_process(int status)
{
    std::fflush(stdout);
    throw FuzzFatal{status};
}
