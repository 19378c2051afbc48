// Computes the live properties of NTFS objects: visiting an object fills the
// requested properties of its set from the system.
//
// A failure of the system on one object is posted to the error bucket as a
// non-fatal error naming the call and the object, and ends only its own group
// of properties (a failing GetFileAttributesEx ends the visit); properties
// not computed keep their previous value and valid bit, except the hash
// values of a read that failed, which are left invalid: a hash is valid only
// once all of its data was read. A named stream that cannot be read whole
// leaves the stream properties invalid, never a hash over part of them.
//
// An object a listing found (cNTFSObject::GetListing) is read at the cost of
// the calls it needs: its attributes, times and size are those its type was
// read with, its short name the listing's, and a file is opened once,
// without following a link and only as the object listed, for its
// descriptor, data and streams. A file replaced since its listing is not
// hashed (eArchiveOpen, "not found"). Whatever cannot be read through that
// one handle (a directory, a FIFO, a link's descriptor) is read by name, as
// for an object no listing found.
//
// Privileges: the SACL needs SeSecurityPrivilege and the streams
// SeBackupPrivilege. They are requested once for the process, on the first
// visit of any calculator, and held while a calculator lives: every
// calculator reads the same process-wide state, and when the last one goes
// the privileges it enabled are given up (the next visit asks again).
#pragma once

#include "fco/fcopropcalcimpl.h"
#include "fco/signature.h"
#include "ntfs/ntfsobject.h"

class cNTFSPropCalc : public cFCOPropCalcImpl, public iNTFSVisitor {
public:
    // Flags: CALC_KEEP_ACCESS_TIME (iFCOPropCalc).
    cNTFSPropCalc();
    ~cNTFSPropCalc() override;
    cNTFSPropCalc(const cNTFSPropCalc&) = delete;
    cNTFSPropCalc& operator=(const cNTFSPropCalc&) = delete;

    const iFCOVisitor* GetVisitor() const override { return this; }
    iFCOVisitor* GetVisitor() override { return this; }

    const cTypeDesc& GetTypeDesc() const override;
    void Visit(cNTFSObject* object) override;

    // The process-wide privilege state (for the diagnostics of tests).
    static bool HasSecurityPrivilege();
    static bool HasBackupPrivilege();

private:
    // The object opened once for its descriptor, data and streams, where a
    // listing found it; each step reads by name where it is not open.
    struct cOpenObject;

    void AcquirePrivileges();
    // Opens a listed file as the object listed, where its device and inode
    // are known and something is read through it; one found replaced since
    // is posted, and stays closed (cObjectArchive::Replaced).
    void OpenAsListed(const cNTFSObject::cListing& listing, const cFCOPropVector& work, const TSTRING& api,
                      cOpenObject& open);
    // The steps of Visit after the attributes are read.
    void CalcTimes(cNTFSPropSet& props, const cFCOPropVector& work, const WIN32_FILE_ATTRIBUTE_DATA& data,
                   const TSTRING& api, const cDisplayName& display);
    void CalcContent(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api, const cDisplayName& display,
                     const cNTFSObject::cListing* listing, bool directory);
    void CalcShortName(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api, const cDisplayName& display,
                       const cFCOName& name, const cNTFSObject::cListing* listing);
    void CalcSecurity(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api, const cDisplayName& display,
                      const cOpenObject& open);
    void CalcDataHashes(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api, cOpenObject& open);
    void CalcStreams(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api, const cDisplayName& display,
                     const cOpenObject& open);

    // The calculator's own buffer for the descriptors that fit (most do).
    unsigned char mDescriptor[1024];
    // Hashes files in blocks of 64 KiB: most files cost one read.
    cArchiveHashRunner mRunner{65536};
};
