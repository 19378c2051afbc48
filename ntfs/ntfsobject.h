// The NTFS genre's object: a file or directory, its name and its property
// set. Reference counted (count 1 at creation).
//
// Record (version 1): the name in place, then the property set in place. A
// stored version above 1 raises eSerializerVersionMismatch "File System
// Object".
#pragma once

#include "fco/fcoimpl.h"
#include "ntfs/ntfspropset.h"
#include "platform/win32fs.h"

#include <memory>

class cNTFSObject;

// The NTFS genre's visitor: the calculator.
class iNTFSVisitor : public iFCOVisitor {
public:
    virtual void Visit(cNTFSObject* object) = 0;
    ~iNTFSVisitor() override = default;
};

class cNTFSObject : public tFCOImpl<cNTFSObject, cNTFSPropSet> {
    KV_DECLARE_TYPEDSERIALIZABLE(cNTFSObject)
public:
    // Named "undefined".
    cNTFSObject();
    explicit cNTFSObject(const cFCOName& name) : tFCOImpl(name) {}

    // CAP_CAN_HAVE_CHILDREN for a directory (object type 2),
    // CAP_CAN_HAVE_PARENT when the name has more than one component.
    uint32_t GetCaps() const override;
    // Visit of an iNTFSVisitor; other visitors are ignored.
    void AcceptVisitor(iFCOVisitor* visitor) override;
    void TraceContents(int depth = 0) const override;

    // What the listing that found the object told of it, kept with the
    // object for its calculation (never recorded, never copied by Clone):
    // the short name (empty: none), the device and inode numbers by which
    // the object opened later is known to be the one listed (0 and 0: not
    // known), and the attributes, times and size its type was read with.
    // The calculation it serves lets it go (DropListing).
    struct cListing {
        TSTRING shortName;
        uint64_t device = 0;
        uint64_t inode = 0;
        bool haveData = false;
        WIN32_FILE_ATTRIBUTE_DATA data{};
    };
    void SetListing(const cListing& listing) { mListing = std::make_unique<cListing>(listing); }
    // Null for an object no listing found.
    const cListing* GetListing() const { return mListing.get(); }
    void DropListing() { mListing.reset(); }
    // Keeps the data the type was read with, for a listed object.
    void SetTypeData(const WIN32_FILE_ATTRIBUTE_DATA& data)
    {
        if (mListing) {
            mListing->data = data;
            mListing->haveData = true;
        }
    }

private:
    std::unique_ptr<cListing> mListing;
};
