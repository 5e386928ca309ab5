#include "zv_server/helpers/view.h"

namespace Orv::ServerApi {

bool CView::Has(const CViewField& field) const noexcept
{
    return m_start <= m_bytes.size() && field.offset <= m_bytes.size() - m_start &&
           field.GetSize() <= m_bytes.size() - m_start - field.offset;
}

std::uint32_t CView::Read(const CViewField& field) const
{
    std::uint32_t value = 0;
    if (m_rule == kErrorPastEnd) {
        // Throws before it reads, and so does the checked slice of the whole field.
        for (const std::uint8_t byte : Slice(Slice(m_bytes, m_start), field.offset, field.GetSize()))
            value = value << 8U | byte;
    } else {
        for (std::size_t i = 0; i < field.GetSize(); ++i) {
            const std::size_t index = m_start + field.offset + i;
            value = value << 8U | (index < m_bytes.size() ? m_bytes[index] : 0U);
        }
    }
    if (field.bits < 8)
        value = value >> field.shift & ((1U << field.bits) - 1);
    return value;
}

void CView::CheckReach(std::size_t size) const
{
    Slice(Slice(m_bytes, m_start), size);
}

ByteView CView::ReadBytes(const CViewBytes& bytes) const
{
    const std::uint32_t count = Read(bytes.count);
    return Slice(Slice(m_bytes, m_start), bytes.offset, count);
}

} // namespace Orv::ServerApi
