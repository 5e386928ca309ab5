#pragma once

// How the GPDS object reads the parameter objects that a client hands it. Any implementation of their
// interfaces may come, so every read is checked. All of these throw.

#include "com/ptr.h"
#include "com/text.h"
#include "zv_common/diagnostics/exceptions.h"

#include <optional>
#include <string>

/// A number that was never set reads as -1.
template <class I>
long ReadNumber(I& object, HRESULT (STDMETHODCALLTYPE I::*getter)(long*),
                Orv::Location where = Orv::Location::current())
{
    long value = -1;
    Orv::ThrowIfFailed((object.*getter)(&value), where);
    return value;
}

/// Nothing for a text that was never set.
template <class I>
std::optional<std::wstring> ReadText(I& object, HRESULT (STDMETHODCALLTYPE I::*getter)(BSTR*),
                                     Orv::Location where = Orv::Location::current())
{
    Com::CBstr text;
    Orv::ThrowIfFailed((object.*getter)(text.Put()), where);
    if (!text.Get())
        return std::nullopt;
    return text.ToString();
}

/// Null for an object that was never set.
template <class I, class Child>
Com::CPtr<Child> ReadObject(I& object, HRESULT (STDMETHODCALLTYPE I::*getter)(Child**),
                            Orv::Location where = Orv::Location::current())
{
    Com::CPtr<Child> child;
    Orv::ThrowIfFailed((object.*getter)(child.Put()), where);
    return child;
}
