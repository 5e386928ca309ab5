#pragma once

#include <cstddef>

/// What the program's heaps hold for it now, in bytes.
std::size_t HeapBytes();
