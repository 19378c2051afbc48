// Genres and the switcher that makes one of them current.
//
// Names made without explicit name information, and every factory product,
// come from the genre last selected. Genre ids: 0x10001 NTFS (the default),
// 0x10002 the registry, 0x20001 the Unix file system; 0 means none. Bit 16
// marks a genre native to Windows NT.
#pragma once

#include "platform/tchar.h"

#include <cstdint>
#include <vector>

template <class T>
class tNoDestructor;

class iKVFactory;

// One genre as registered. Each genre's package owns its cGenreInfo and its
// factory; both live until the process ends.
class cGenreInfo {
public:
    cGenreInfo(int32_t id, const TSTRING& shortName, const TSTRING& longName, iKVFactory* factory)
        : mId(id), mShortName(shortName), mLongName(longName), mFactory(factory) {}
    virtual ~cGenreInfo() = default;

    int32_t GetId() const { return mId; }
    const TSTRING& GetShortName() const { return mShortName; }
    const TSTRING& GetLongName() const { return mLongName; }
    iKVFactory* GetFactory() const { return mFactory; }

private:
    int32_t mId;
    TSTRING mShortName;
    TSTRING mLongName;
    iKVFactory* mFactory;
};

class cGenreSwitcher {
public:
    enum : int32_t { GENRE_INVALID = 0, GENRE_NTFS = 0x10001, GENRE_NTREG = 0x10002, GENRE_FS = 0x20001 };

    static cGenreSwitcher& GetInstance();

    // Appends the genre (not owned). An id already registered raises
    // eInternal ("genreswitcher", 81), a second default ("genreswitcher", 97).
    void AddGenre(cGenreInfo* info, bool isDefault = false);
    // Makes the genre current and answers its factory. An unregistered id
    // raises eInternal "Switch to invalid genre factory" (line 131).
    iKVFactory* SelectGenre(int32_t id);
    // The id last selected; 0 before any.
    int32_t CurrentGenre() const { return mCurrent; }
    // No genre is current any more (as before the first SelectGenre); the
    // registered genres stay. For tests that must leave no genre behind.
    void ResetCurrentGenre();
    // The default genre's id; 0 when none is registered.
    int32_t GetDefaultGenre() const;
    bool IsGenreRegistered(int32_t id) const { return Find(id) != nullptr; }
    // Whether the genre is native to Windows NT (bit 16 of the id).
    static bool IsGenreAppropriate(int32_t id) { return (id & 0x10000) != 0; }
    // The genre's factory; an unregistered id raises eInternal as SelectGenre.
    iKVFactory* GetFactoryForGenre(int32_t id) const;
    // The long or the short name; null for an unregistered id.
    const TCHAR* GenreToString(int32_t id, bool longName = false) const;
    // The first genre in registration order whose long name, or else short
    // name, equals the text without regard to case; 0 when none.
    int32_t StringToGenre(const TCHAR* text) const;

private:
    friend class tNoDestructor<cGenreSwitcher>;
    cGenreSwitcher() = default;
    const cGenreInfo* Find(int32_t id) const;

    std::vector<cGenreInfo*> mGenres; // in registration order
    int32_t mCurrent = GENRE_INVALID;
    cGenreInfo* mDefault = nullptr;
};
