#pragma once

// Windows and COM, in the one order that their headers allow.

#include <windows.h>

#include <ole2.h>

#include <ocidl.h>
#include <olectl.h>
