#pragma once

#include "zv_common/diagnostics/logwrapper.h"

#include <atomic>
#include <string>
#include <typeinfo>

/// "class CSms", for a class at global scope.
std::string ClassTypeName(const std::type_info& type);

/// An object's writer to the host's log. It logs the start and the end of the object's life.
class CDiagnosticLogClientBase
{
public:
    /// A host that has no log, or refuses it, leaves the object silent. `access` may be null.
    void AttachLog(ISubsystemAccess* access) noexcept;
    void SetLog(IZvDiagnosticLogWrite* log) noexcept;

    IDLogInterface* GetLogInterface() noexcept { return &m_wrapper; }
    const std::string& GetClassTypeName() const noexcept { return m_className; }

protected:
    CDiagnosticLogClientBase(const std::type_info& type, int instance)
        : m_className(ClassTypeName(type)), m_instance(instance)
    {}
    ~CDiagnosticLogClientBase() { WriteLifetime(false); }

private:
    void WriteLifetime(bool constructing) noexcept;

    const std::string m_className;
    const int m_instance;
    CDiagnosticLogWrapperT<Com::CPtr<IZvDiagnosticLogWrite>> m_wrapper;
};

/// Numbers the objects of class T from 0.
template <class T>
class CDiagnosticLogClient : public CDiagnosticLogClientBase
{
protected:
    CDiagnosticLogClient() : CDiagnosticLogClientBase(typeid(T), s_instances++) {}

private:
    static inline constinit std::atomic<int> s_instances = 0;
};

/// The log client of the value objects, which never see the host.
class CDiagnosticLogClientLite
{
public:
    explicit CDiagnosticLogClientLite(IDLogInterface* target = nullptr) noexcept : m_wrapper(target) {}

    IDLogInterface* GetLogInterface() noexcept { return &m_wrapper; }

private:
    CIDLogInterfaceWrapper m_wrapper;
};
