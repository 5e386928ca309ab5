#include "zv_common/communicationstream/heap.h"

#include "zv_common/communicationstream/streamresult.h"
#include "zv_common/diagnostics/resourcelibrary.h"

#include <algorithm>

namespace Orv::Communication {

CHeap::CHeap(DWORD size, IDLogInterface* log) : m_log(log)
{
    Adopt(HeapAlloc(m_heap, HEAP_ZERO_MEMORY, size), size);
}

BYTE*& CHeap::Reallocate(DWORD size)
{
    Adopt(HeapReAlloc(m_heap, HEAP_ZERO_MEMORY, m_block, size), size);
    return m_block;
}

void CHeap::Adopt(void* block, DWORD size)
{
    if (!block) {
        const DWORD error = GetLastError();
        ThrowStreamError(m_log, ZV_E_STREAM_NO_BUFFER, {DescribeSystemError(error), error});
    }
    m_block = static_cast<BYTE*>(block);
    m_size = size;
}

void CHeap::Clear() noexcept
{
    std::fill_n(m_block, m_size, BYTE{0});
}

} // namespace Orv::Communication
