// Every internal operation of the library, for the exported wrappers and the tests.
#pragma once

#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "partition/partition.h"
#include "conditioning/conditioning.h"
#include "import/import.h"
