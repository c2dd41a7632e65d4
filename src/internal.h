// Every internal operation of the library, for the exported wrappers and the tests.
#pragma once

#include "base/base.h"
#include "geometry/geometry.h"
#include "model/model.h"
#include "model/walk.h"
#include "partition/partition.h"
#include "conditioning/conditioning.h"
#include "import/import.h"
