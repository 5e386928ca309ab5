#pragma once

// The parts of a COM class that connect it to the host. A class that has one:
//   - overrides InitializeFeature to subscribe to indications and prepare its stream;
//   - overrides FinalRelease to unsubscribe, call ReleaseAllStreams and stop its worker.

#include "zv_common/diagnosticlogclient.h"
#include "zv_common/errorhandler.h"
#include "zv_common/isetsubsystemaccessimpl.h"
#include "zv_common/variantarray.h"
#include "zv_common/zv_connectionclient.h"

// The log client comes first, so that it goes last.
template <class T>
class CFeatureBase : public CDiagnosticLogClient<T>,
                     public ISetSubsystemAccessImpl,
                     public CErrorHandler<T>,
                     public CVariantArray<T>
{
public:
    /// A class declares this again as true when it is of no use after a failed InitializeFeature. Otherwise
    /// the failure is dropped, since requests make their own stream and only indications are lost.
    static constexpr bool kReturnsInitializeFailure = false;

protected:
    ~CFeatureBase() = default;

    /// Runs for each SetSubsystemAccess, after the log has been attached. May throw.
    virtual void InitializeFeature() {}

private:
    HRESULT OnSubsystemAccessSet(ISubsystemAccess* access) noexcept final
    {
        this->AttachLog(access);
        try {
            InitializeFeature();
            return S_OK;
        } catch (...) {
            return T::kReturnsInitializeFailure ? Orv::HResultFromCurrentException(this->GetLogInterface())
                                                : S_OK;
        }
    }
};

/// For an object that talks to the phone.
template <class T>
class CProductApiFeature : public CFeatureBase<T>, public CConnectionClientImpl
{
protected:
    CProductApiFeature() : CConnectionClientImpl(*this, this->GetClassTypeName(), this->GetLogInterface()) {}
    ~CProductApiFeature() = default;
};

/// For an object that does not. Only code that holds the object itself can give it the access object.
template <class T>
class CProductApiFeatureLite : public CFeatureBase<T>
{
public:
    static constexpr bool kIsHidden = true;

protected:
    ~CProductApiFeatureLite() = default;
};
