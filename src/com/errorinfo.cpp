#include "com/errorinfo.h"

#include "com/text.h"

namespace Com {

bool SetError(const std::wstring& description, const std::wstring& source) noexcept
{
    // The setters only copy their argument, but predate const.
    CPtr<ICreateErrorInfo> creator;
    if (FAILED(CreateErrorInfo(creator.Put())) ||
        FAILED(creator->SetDescription(const_cast<wchar_t*>(description.c_str()))) ||
        (!source.empty() && FAILED(creator->SetSource(const_cast<wchar_t*>(source.c_str())))))
        return false;

    const auto error = creator.As<IErrorInfo>();
    return error && SUCCEEDED(SetErrorInfo(0, error.Get()));
}

std::wstring TakeErrorDescription()
{
    CPtr<IErrorInfo> error;
    CBstr description;
    // A description that cannot be had leaves the text empty, which is all a caller could make of it.
    if (GetErrorInfo(0, error.Put()) == S_OK)
        error->GetDescription(description.Put());
    return description.ToString();
}

} // namespace Com
