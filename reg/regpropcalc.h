// Computes the live properties of registry keys and values: the calculator
// is the genre's iFCOPropCalc and its visitor at once, so that AcceptVisitor
// with it fills an object's property set.
//
// A key gives its class, counts and longest names (one RegQueryInfoKey), its
// last write, and its descriptor's length, control word, owner, group, DACL
// and SACL (one RegGetKeySecurity); a value gives its type, its data length
// and the four hashes of its data, in one pass. What belongs to the other
// kind of object is made valid and undefined. An object whose type is 0
// gets nothing. Each key is opened once per visit and closed before Visit
// returns.
//
// Failures of the registry on one object are posted to the error bucket as
// non-fatal eWin32 errors naming the call and the object (hive, subkey path
// and value name), and end their own group of properties; a key or value
// that cannot be opened or read ends the visit. Properties not computed keep
// their previous value and valid bit.
//
// The SACL needs SeSecurityPrivilege. It is requested once for the process,
// on the first visit of any calculator, and held while a calculator lives:
// every calculator reads the same process-wide state, and when the last one
// goes the privilege is given up (the next visit asks again). A privilege
// that cannot be had is posted once (eRegPropCalcSecnamePriv); the SACL is
// then left uncalculated and never asked for.
#pragma once

#include "fco/fcopropcalcimpl.h"
#include "platform/win32registry.h"
#include "reg/regobject.h"

#include <cstdint>

// The calculation flags are kept and answered; the registry calculator reads
// them for nothing.
class cRegPropCalc : public cFCOPropCalcImpl, public iRegVisitor {
public:
    cRegPropCalc();
    ~cRegPropCalc() override;
    cRegPropCalc(const cRegPropCalc&) = delete;
    cRegPropCalc& operator=(const cRegPropCalc&) = delete;

    const iFCOVisitor* GetVisitor() const override { return this; }
    iFCOVisitor* GetVisitor() override { return this; }

    const cTypeDesc& GetTypeDesc() const override { return iRegVisitor::GetClassTypeDesc(); }
    void Visit(cRegObject* object) override;

    // The process-wide privilege state (for tests).
    static bool HasSecurityPrivilege();

private:
    void AcquirePrivileges();
    void CalcKey(const TSTRING& name, cRegPropSet& props, const cFCOPropVector& work);
    void CalcKeySecurity(HKEY key, const TSTRING& display, DWORD length, cRegPropSet& props,
                         const cFCOPropVector& work);
    void CalcValue(const TSTRING& name, cRegPropSet& props, const cFCOPropVector& work);

    // Buffers of the calculator's own for what usually fits: the class
    // (64 characters), the descriptor (1024 bytes) and value data (128 bytes).
    TCHAR mClassBuffer[64];
    alignas(8) BYTE mDescriptorBuffer[1024];
    BYTE mDataBuffer[128];
};
