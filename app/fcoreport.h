// The report: the result of one integrity check. For each genre examined,
// in the order added, and within it for each rule (spec) in the order
// added: the objects added, the objects removed, the objects changed with
// the properties that changed, the rule's errors and the number of objects
// it scanned; plus the errors of the whole run and, per genre, a header with
// the genre's property displayer and the number of objects scanned.
//
// Stored record (serial version 1), inside the data-file body; "in place"
// and "typed" are the serializer's two framings:
//   the report's error queue, in place
//   int32 number of genres, then per genre:
//     int32 genre id; the cFCOReportGenreHeader, in place;
//     int32 number of rules, then per rule:
//       the rule (iFCOSpec), typed; the attributes, typed; the rule's error queue, the
//       added set and the removed set, each in place; int32 objects scanned;
//       int32 number of changes, then per change: the old object, typed; the
//       new object, typed; the changed-property vector's record, unframed.
// Reading refuses a stored version above 1 (eSerializerVersionMismatch
// "Report Read"), a negative count and a genre the genre switcher does not
// know (eSerializerInputStreamFmt naming the stream's file); a genre header
// read without a displayer gets a new one from its genre's factory, so every
// genre of a report that was read has a displayer of its own genre.
//
// Objects, specs and attributes are reference-counted: the report holds one
// reference to each object, spec and attribute record it keeps.
#pragma once

#include "core/refcountobj.h"

#include "app/headerinfo.h"

#include "core/errorqueue.h"
#include "core/serializable.h"
#include "fco/fcopropvector.h"
#include "fco/fcosetimpl.h"
#include "fco/startpointindex.h"

#include <cstdint>
#include <list>

class cFCOSpecAttr;
class cFileHeaderID;
class iFCO;
class iFCOSpec;

// An object set that also holds a counted reference to the rule it belongs
// to. The set operations and the stored record are those of cFCOSetImpl.
class cFCOSetWS : public cFCOSetImpl {
public:
    explicit cFCOSetWS(iFCOSpec* spec = nullptr);
    cFCOSetWS(const cFCOSetWS& other);
    cFCOSetWS& operator=(const cFCOSetWS& other);
    ~cFCOSetWS() override;

    // Takes a reference to the new spec (null: none) and gives up the old.
    void SetSpec(iFCOSpec* spec);
    const iFCOSpec* GetSpec() const { return mSpec; }

private:
    iFCOSpec* mSpec = nullptr;
};

class cReportGenreIter;
class cReportSpecIter;
class cReportChangeIter;

class cFCOReport : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOReport)
public:
    cFCOReport();
    ~cFCOReport() override;
    cFCOReport(const cFCOReport&) = delete;
    cFCOReport& operator=(const cFCOReport&) = delete;

    // The errors of the whole run.
    cErrorQueue* GetErrorQueue() { return &mErrorQueue; }
    const cErrorQueue* GetErrorQueue() const { return &mErrorQueue; }

    // Appends the genre (with an empty genre header) when the report lacks
    // it. Given a rule, appends a rule entry holding a clone of the rule, a
    // new reference to the attributes (null: new default attributes), empty
    // sets, no changes, an empty error queue and 0 objects scanned, and
    // places the iterator (when given and over this genre) on it. A rule
    // whose scope overlaps a rule of the genre (either contains the other's
    // start point) raises eInternal ("fcoreport.cpp", line 664) and adds no
    // rule. Only the genre's rules whose start points lie on one line with
    // the new one are compared, so adding n rules costs n log n.
    void AddSpec(int32_t genre, const iFCOSpec* spec, cFCOSpecAttr* attr, cReportSpecIter* iter = nullptr);
    // Appends a change to the iterator's current rule, with a reference to
    // both objects and a copy of the vector. No current rule: eInternal.
    void AddChangedFCO(const cReportSpecIter& iter, const iFCO* oldFCO, const iFCO* newFCO,
                       const cFCOPropVector& changed);

    // The data-file type ID "cFCOReport".
    static const cFileHeaderID& GetFileHeaderID();

    // Replaces the content with the stored report (see above). After a
    // failure the report holds what was read before it.
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    friend class cReportGenreIter;
    friend class cReportSpecIter;
    friend class cReportChangeIter;

    struct tChange {
        tRefHolder<iFCO> oldFCO;
        tRefHolder<iFCO> newFCO;
        cFCOPropVector changed;
    };
    struct tRule {
        tRule(tRefHolder<iFCOSpec> spec, tRefHolder<cFCOSpecAttr> attr);
        tRule(const tRule&) = delete;
        tRule& operator=(const tRule&) = delete;
        ~tRule();
        tRefHolder<iFCOSpec> spec;
        tRefHolder<cFCOSpecAttr> attr;
        cFCOSetWS added;
        cFCOSetWS removed;
        std::list<tChange> changes;
        cErrorQueue errors;
        int32_t objectsScanned = 0;
    };
    using tRules = std::list<tRule>;
    struct tGenre {
        explicit tGenre(int32_t id) : genre(id) {}
        int32_t genre;
        tRules rules;
        tStartPointIndex<tRules::iterator> byStartPoint; // every rule of the list
        cFCOReportGenreHeader header;
        using tKey = tStartPointIndex<tRules::iterator>::tKey;
        // Appends the rule and files it under its start point, whose key
        // is given.
        tRule& AppendRule(tRefHolder<iFCOSpec> spec, tRefHolder<cFCOSpecAttr> attr, tKey startKey);
    };

    tGenre* FindGenre(int32_t genre);
    tGenre& AddGenre(int32_t genre);

    cErrorQueue mErrorQueue;
    std::list<tGenre> mGenres;
};

// Walks the genres of a report in order. The report must outlive it; adding
// a genre keeps it valid.
class cReportGenreIter {
public:
    explicit cReportGenreIter(const cFCOReport& report);
    void SeekBegin();
    void Next();
    bool Done() const;
    // Stands on the genre and answers true; false (done) when it is absent.
    bool SeekToGenre(int32_t genre);
    // The current genre's id; 0 when done.
    int32_t GetGenre() const;
    // The current genre's header; null when done.
    cFCOReportGenreHeader* GetGenreHeader() const;

private:
    friend class cReportSpecIter;
    std::list<cFCOReport::tGenre>* mGenres;
    std::list<cFCOReport::tGenre>::iterator mIt;
};

// Walks the rules of one genre of a report in order. The report must
// outlive it. Through it the sets and changes of a rule can be changed.
class cReportSpecIter {
public:
    enum tAddGenre { ADD_GENRE };
    // Over the genre's rules; a report without the genre raises eInternal
    // ("fcoreport.cpp", line 297).
    cReportSpecIter(const cFCOReport& report, int32_t genre);
    // The same, adding the genre first when the report lacks it.
    cReportSpecIter(cFCOReport& report, int32_t genre, tAddGenre);
    // Over the rules of the genre iterator's current genre; done when the
    // genre iterator is done.
    explicit cReportSpecIter(const cReportGenreIter& genreIter);

    void SeekBegin();
    void Next();
    // Also true for an iterator without a genre.
    bool Done() const;
    // Stands on the first rule whose spec equals the given one (SpecsEqual)
    // and answers true; false (done) when none does. Looks among the rules
    // under the given rule's start point only.
    bool SeekToSpec(const iFCOSpec* spec);

    // The current rule's parts; null (0) when done.
    const iFCOSpec* GetSpec() const;
    const cFCOSpecAttr* GetAttr() const;
    iFCOSet* GetAddedSet() const;
    iFCOSet* GetRemovedSet() const;
    cErrorQueue* GetErrorQueue() const;
    int GetNumChanged() const;
    // Done: eInternal ("fcoreport.cpp", line 371).
    void SetObjectsScanned(int32_t count);
    int32_t GetObjectsScanned() const;
    int32_t GetGenre() const { return mGenre ? mGenre->genre : 0; }

private:
    friend class cFCOReport;
    friend class cReportChangeIter;
    cFCOReport::tRule* Current() const;

    cFCOReport::tGenre* mGenre = nullptr;
    std::list<cFCOReport::tRule>::iterator mIt;
};

// Walks the changes of the rule iterator's current rule. The rule must
// outlive it.
class cReportChangeIter {
public:
    explicit cReportChangeIter(const cReportSpecIter& specIter);
    void SeekBegin();
    void Next();
    bool Done() const;
    // The current change; null when done.
    const iFCO* GetOld() const;
    const iFCO* GetNew() const;
    const cFCOPropVector* GetChangeVector() const;
    // Releases the current change's objects, deletes it and stands on the
    // next.
    void Remove();

private:
    std::list<cFCOReport::tChange>* mChanges = nullptr;
    std::list<cFCOReport::tChange>::iterator mIt;
};

// Before a report is stored and printed: gives each genre header without a
// displayer one from the current genre's factory, then lets each genre's
// displayer prepare every object of the genre for display (for each rule
// the added objects, the removed objects, then the new object of every
// change).
void PrepareReportDisplayers(cFCOReport& report);
