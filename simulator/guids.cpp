// Defines the identifiers that the generated header declares.

#include "com/platform.h"

#include <initguid.h>

#include "idl/zv_simulator.h"
