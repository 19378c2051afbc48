/*
 * Answers module loading from a fixed table instead of from files. LoadLibraryW normalizes the
 * name, finds its row in kModules and registers an object for it; GetProcAddress turns the handle
 * back into that object and asks it for the entry point. The calls reach this backend through
 * gBackend, where another one can be installed in its place.
 */
#include "platform/win32module.h"
#include "platform/backendslot.h"
#include "platform/nodestructor.h"
#include "platform/win32mapi.h"
#include "platform/win32socket.h"

#include <cstring>

namespace {

// The modules built into the layer. A new module is one row here.
constexpr cBuiltinModule kModules[] = {
    {u"WSOCK32.DLL", &WinsockExports, nullptr},
    {u"MAPI32.DLL", &MapiExports, &MapiPresent},
};

// Keeps a reference to its table row, not a copy, so the row must outlive each handle; the rows of
// kModules are static.
class cBuiltinModuleObject : public cModuleObject {
public:
    explicit cBuiltinModuleObject(const cBuiltinModule& module) : mModule(module) {}

    FARPROC Export(const char* name) const override
    {
        for (const cModuleExport& e : mModule.exports())
            if (std::strcmp(e.name, name) == 0)
                return e.proc;
        // The base class sets ERROR_PROC_NOT_FOUND and answers null.
        return cModuleObject::Export(name);
    }

private:
    const cBuiltinModule& mModule;
};

// The name a module is looked up by: upper case (ASCII), ".DLL" supplied when
// the name has no extension, none when it ends in "."; empty when the name
// has a directory part.
TSTRING ModuleKey(TSTRINGVIEW name)
{
    // "wsock32" becomes "WSOCK32.DLL", while "wsock32." becomes "WSOCK32", which matches no row.
    TSTRING key;
    for (char16_t c : name) {
        if (c == u'\\' || c == u'/' || c == u':')
            return TSTRING();
        key.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c);
    }
    if (key.empty())
        return key;
    if (key.back() == u'.')
        key.pop_back();
    else if (key.find(u'.') == TSTRING::npos)
        key += u".DLL";
    return key;
}

class cLinuxModuleBackend : public iModuleBackend {
public:
    HMODULE LoadLibraryW(LPCWSTR fileName) override
    {
        if (!fileName) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        TSTRING key = ModuleKey(fileName);
        for (const cBuiltinModule& m : BuiltinModules()) {
            // present is asked only once the name matches, so loading one module never queries
            // another's configuration.
            if (!key.empty() && key == m.name && (!m.present || m.present()))
                return RegisterHandle(std::make_shared<cBuiltinModuleObject>(m));
        }
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    FARPROC GetProcAddress(HMODULE module, LPCSTR procName) override
    {
        // The shared pointer keeps the object alive through the lookup, even if another thread
        // frees the handle meanwhile.
        std::shared_ptr<cModuleObject> m = LookupHandle<cModuleObject>(module);
        if (!m)
            return nullptr;
        // This must come before Export, whose strcmp would read an ordinal as an address.
        if (reinterpret_cast<uintptr_t>(procName) < 0x10000) { // null, or an ordinal
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return m->Export(procName);
    }

    BOOL FreeLibrary(HMODULE module) override
    {
        // Entry points already fetched stay callable, since they are functions of the program
        // itself.
        std::shared_ptr<cModuleObject> m = UnregisterHandle<cModuleObject>(module);
        return m ? m->Release() : FALSE;
    }
};

cBackendSlot<iModuleBackend, LinuxModuleBackend> gBackend;

} // namespace

FARPROC cModuleObject::Export(const char*) const
{
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

std::span<const cBuiltinModule> BuiltinModules() { return kModules; }

iModuleBackend& LinuxModuleBackend()
{
    // Built on the first call, so it does not depend on the initialization order of other static
    // objects.
    static tNoDestructor<cLinuxModuleBackend> backend;
    return *backend;
}

iModuleBackend& ModuleBackend() { return gBackend.Get(); }

iModuleBackend* SetModuleBackend(iModuleBackend* backend) { return gBackend.Set(backend); }
