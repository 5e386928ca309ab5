#include "feature_shared/statusindfixed.h"

#include "zv_server/helpers/decoder.h"

using namespace Orv::ServerApi;

template <class Generated>
void CStatusIndFixed<Generated>::SetData(Orv::ByteView bytes)
{
    CDecoder decoder(this->NameOf("SetData()"), this->GetVersion(), kMessage, bytes, Call::kResource);
    decoder.Reset(*this);
    decoder.ReadByte(); // The transaction id is the stream's to check.
    decoder.ExpectMessageId(kBigEndian, 8, Generated::kInfo.id);
    this->SetCallId(decoder.ReadByte());
    const CFieldSize count = decoder.ReadCount(kBigEndian, 8);

    decoder.DecodeSubBlock(this->m_status, true);
    this->m_hasStatus = true;
    decoder.DecodeSubBlock(this->m_mode, true);
    this->m_hasMode = true;

    // One turn more than the count leaves, and none after the padding.
    for (unsigned turns = count.Plus(-1).ToUInt16(); turns > 0 && decoder.Peek(8) != 0; --turns) {
        decoder.DecodeListedSubBlock(
            8, {this->m_cause, this->m_destinationAddress, this->m_destinationPostAddress,
                this->m_destinationPreAddress, this->m_destinationSubaddress, this->m_gsmDetailedCause,
                this->m_gsmEventInfo, this->m_gsmRedirectingAddress, this->m_gsmRedirectingSubaddress,
                this->m_originAddress, this->m_originInfo, this->m_originSubaddress});
    }
    // At the end of a message it checks nothing, since newer servers append fields, and the count is not
    // needed.
    decoder.CheckEnd();
}

template class CStatusIndFixed<Call::CStatusInd_000_000>;
template class CStatusIndFixed<Call::CStatusInd_004_044>;
