#pragma once

#include "message/bytes.h"
#include "zv_server/helpers/codecbase.h"
#include "zv_server/helpers/generated.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Orv::ServerApi {

/// When a sub-block is accepted, and with which version it is decoded.
enum EAdmission : std::uint8_t {
    kPassVersion, ///< When the carrier's version lies in its window. It takes that version.
    kKeepVersion, ///< When its own server's version lies in its window. It keeps its version.
    kAnyVersion,  ///< Always. It takes the carrier's version, and fails there when that does not fit.
};

/// One of the lists that a run of sub-blocks is sorted into.
class CListSlot
{
public:
    template <class T>
    CListSlot(std::vector<T>& list, EAdmission admission = kPassVersion) noexcept
        : m_info(&T::kInfo), m_list(&list), m_append(&AppendTo<T>), m_admission(admission)
    {}

private:
    friend class CDecoder;

    template <class T>
    static CBlockImpl& AppendTo(void* list)
    {
        return static_cast<std::vector<T>*>(list)->emplace_back();
    }

    const CClassInfo* m_info;
    void* m_list;
    CBlockImpl& (*m_append)(void*);
    EAdmission m_admission;
};

/// Reads one message, sub-block or plain structure. The bytes must outlive the decoder; for a sub-block
/// they run from its start to the end of the message.
class CDecoder : public CCodecBase
{
public:
    using Lists = std::initializer_list<CListSlot>;

    /// Checks the link header of a message and starts after it.
    CDecoder(CFunctionName name, CXasVersion version, ECodecKind kind, ByteView data,
             std::uint8_t resource = 0);

    /// `message` must hold a whole link header.
    static std::size_t LengthFieldOf(ByteView message) noexcept;

    std::uint8_t ReadByte() { return Take(1).front(); }
    std::uint32_t ReadUnsigned(EByteOrder order, unsigned width);
    std::int32_t ReadSigned(EByteOrder order, unsigned width);
    /// Unpacks the next `width` bits of the current byte, from its top down.
    std::uint32_t ReadBits(unsigned width);
    CFieldSize ReadCount(EByteOrder order, unsigned width) { return CFieldSize(ReadUnsigned(order, width)); }
    std::uint16_t ReadCount16(EByteOrder order, unsigned width) { return ReadCount(order, width).ToUInt16(); }
    std::uint32_t Peek(unsigned width) const;

    void ExpectMessageId(EByteOrder order, unsigned width, std::uint32_t expected);
    void ExpectValue(EByteOrder order, unsigned width, std::uint32_t expected);
    void ExpectSubBlockId(EByteOrder order, unsigned width, std::uint32_t expected);
    void ReadSubBlockLength(EByteOrder order, unsigned width);

    // Neither looks at what it skips, and neither minds the end of the data.
    void SkipFiller(unsigned bits) noexcept { Skip((bits + 7) / 8); }
    void Align(unsigned bits) noexcept { Skip(PaddingOf(m_offset, bits)); }

    /// `length` counts bytes, or 16-bit units for kText16. A zero character ends the text early.
    std::wstring ReadString(EByteOrder order, ECharacterType type, std::size_t length);
    /// Appends `count` elements.
    void DecodeFixedArray(EByteOrder order, unsigned width, Values& elements, std::size_t count);

    /// What is left of the sub-block, or else of the data.
    std::size_t GetRemaining() const noexcept;
    /// Returns the number of bytes taken. What is left of a sub-block must be zero; what is left of a message
    /// is not examined, since newer servers append fields.
    std::size_t CheckEnd();

    /// Gives the object its default content and this decoder's version. The storage of its bytes stays, for
    /// the bytes that it is given next.
    template <class T>
    void Reset(T& object) const
    {
        Bytes storage = object.TakeRawStorage();
        object = T();
        object.KeepRawStorage(std::move(storage));
        object.SetXasVersion(m_version);
    }

    void DecodeSubBlock(CBlockImpl& block, bool setVersion);

    template <class T>
    void DecodeAppendSubBlock(std::vector<T>& list, bool setVersion)
    {
        DecodeSubBlock(list.emplace_back(), setVersion);
    }

    template <class T>
    void DecodeStructures(std::vector<T>& list, std::size_t count)
    {
        for (; count > 0; --count)
            DecodeAppendSubBlock(list, true);
    }

    /// Decodes the next sub-block into the first list that admits its id. No sub-block is ever skipped.
    void DecodeListedSubBlock(unsigned idWidth, Lists lists);
    void DecodeListedSubBlocks(unsigned idWidth, std::size_t count, Lists lists);
    /// For a sub-block that has no count and nests others up to its end.
    void DecodeRemainingSubBlocks(unsigned idWidth, Lists lists);

    [[noreturn]] void ThrowUnknownSubBlock(std::uint32_t id) const;

private:
    ByteView Take(std::size_t size);
    void Skip(std::size_t size) noexcept;
    std::wstring ReadBcd(EByteOrder order, std::size_t length);
    bool Admits(const CListSlot& slot) const noexcept;

    ByteView m_data;
    std::size_t m_offset = 0; ///< Never beyond the data.
    std::size_t m_blockLength = 0;
};

} // namespace Orv::ServerApi
