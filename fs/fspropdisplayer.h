// Report text of file-system properties. Ten properties get a form of
// their own: the mode as a permission string, owner and group as names, the
// three times as local date and time, link count, size, block size and
// block count with the locale's digits; the others print their own
// AsString.
//
// Owner and group names are looked up by the uid and gid the object records,
// once per id, and kept in two caches that travel with the displayer into
// databases and reports, so that a later print shows the names current when
// the data were recorded. An empty cached name stands for a lookup that
// failed: the id then prints as a plain number, and a later InitForProp asks
// again.
//
// Record (serial version 1): the converted vector's record; int32 1 when
// lazy, else 0; int32 n and n entries (int64 uid, string name) in
// ascending uid order; int32 m and m entries (int64 gid, string name) in
// ascending gid order. A stored version above 1 raises
// eSerializerVersionMismatch "Property Displayer Read"; a negative count
// raises eSerializerInputStreamFmt.
#pragma once

#include "fco/fcopropdisplayerimpl.h"

#include <cstdint>
#include <map>

class cFSPropDisplayer : public cFCOPropDisplayerImpl {
    KV_DECLARE_TYPEDSERIALIZABLE(cFSPropDisplayer)

public:
    // Converts {4, ..., 13}; not lazy; empty caches.
    cFSPropDisplayer();

    // A new displayer (not lazy) into which this one is merged.
    std::unique_ptr<iFCOPropDisplayer> Clone() const override;
    // Takes the other's converted properties and cached names; an id this
    // displayer already names keeps its name. A displayer of another genre
    // gives nothing.
    void Merge(const iFCOPropDisplayer* other) override;
    // When lazy, looks up the name of the owner or group first.
    TSTRING PropAsString(const iFCO* fco, int index, int indent, int width) override;
    // Indent and width are not used by this genre.
    TSTRING FormatProp(const iFCO* fco, int index, int indent, int width) override;
    bool IsMultiLineProp(int) const override { return false; }
    // Mode, owner, size and modification time in four columns (no line end);
    // a property that is not valid shows X's.
    TSTRING GetDetails(const iFCO* fco) override;
    // The column names, a line end, margin spaces and the underlines (no
    // line end).
    TSTRING GetDetailsHeader(int margin) const override;
    // For the uid (6) or gid (7): looks up the name of the recorded id
    // unless one is cached. Other indices do nothing.
    void InitForProp(const iFCO* fco, int index) override;

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

    // The caches. Adding never replaces a name that is not empty.
    void AddOwnerName(int64_t uid, const TSTRING& name) { Add(mOwners, uid, name); }
    void AddGroupName(int64_t gid, const TSTRING& name) { Add(mGroups, gid, name); }
    // False when no name (or only the empty one) is cached.
    bool GetOwnerName(int64_t uid, TSTRING& name) const { return Find(mOwners, uid, name); }
    bool GetGroupName(int64_t gid, TSTRING& name) const { return Find(mGroups, gid, name); }

private:
    using tNameCache = std::map<int64_t, TSTRING>;
    static void Add(tNameCache& cache, int64_t id, const TSTRING& name);
    static bool Find(const tNameCache& cache, int64_t id, TSTRING& name);
    static void ReadCache(iSerializer* serializer, tNameCache& cache);
    static void WriteCache(iSerializer* serializer, const tNameCache& cache);

    tNameCache mOwners;
    tNameCache mGroups;
};
