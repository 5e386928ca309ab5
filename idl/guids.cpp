// Defines the identifiers that the generated headers declare.

#include "com/platform.h"

#include <initguid.h>

#include "idl/zv_callcontrol.h"
#include "idl/zv_host.h"
