#pragma once

#include "com/platform.h"
#include "zv_common/diagnostics/log.h"

namespace Orv::Communication {

/// A stream's receive buffer. It lies on the process heap, and hands out its pointer and size by reference,
/// because the transport library grows it for a message that does not fit.
class CHeap
{
public:
    /// Zero-filled. Throws CHrException.
    CHeap(DWORD size, IDLogInterface* log);
    CHeap(const CHeap&) = delete;
    CHeap& operator=(const CHeap&) = delete;
    // A destructor has nowhere to tell of a block that would not go back.
    ~CHeap() { HeapFree(m_heap, 0, m_block); }

    DWORD& GetSize() noexcept { return m_size; }
    BYTE*& GetPointer() noexcept { return m_block; }

    /// New bytes are zero. Throws CHrException, and then leaves the buffer as it was.
    BYTE*& Reallocate(DWORD size);
    void Clear() noexcept;

private:
    void Adopt(void* block, DWORD size);

    HANDLE m_heap = GetProcessHeap();
    BYTE* m_block = nullptr;
    DWORD m_size = 0;
    IDLogInterface* m_log;
};

} // namespace Orv::Communication
