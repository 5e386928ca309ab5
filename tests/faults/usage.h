#pragma once

// What the process holds of the system, counted from outside the DLL, so that a test can see what an object
// leaves behind.

#include "com/platform.h"
#include "support/poll.h"

#include <cstddef>
#include <string>
#include <vector>

struct CUsage
{
    std::size_t threads = 0;
    std::size_t handles = 0;
    std::size_t heapBytes = 0; ///< In use, over every heap of the process.

    std::string ToString() const;
};

/// The threads of this process, from a snapshot of the system's.
std::size_t CountThreads();
std::size_t CountHandles();
/// Each handle's value, type and name, for a message that shows which are left.
std::vector<std::string> DescribeHandles();
/// Those that are not among `earlier`, as DescribeHandles gave them.
std::vector<std::string> NewHandles(std::vector<std::string> earlier);
/// Each thread's id, whether it runs and where it started.
std::vector<std::string> DescribeThreads();
/// What `now` has that `earlier` has not.
std::vector<std::string> Added(std::vector<std::string> earlier, std::vector<std::string> now);
CUsage MeasureUsage();

/// How long the counts may take to come back, since threads and handles go some time after their owners.
inline constexpr DWORD kSettleMs = 30000;
