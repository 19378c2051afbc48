/*
 * Keeps the registered genres and switches the process-wide current factory between them. A genre
 * has to be added before its id can be selected or looked up. SelectGenre changes the factory and
 * the current id together, and ResetCurrentGenre clears both.
 */
#include "fco/genreswitcher.h"
#include "core/coreerrors.h"
#include "fco/casefold.h"
#include "fco/kvfactory.h"
#include "platform/nodestructor.h"

namespace {
// Null until a genre is selected and again after a reset, so GetInstance() can answer null.
iKVFactory* gCurrentFactory = nullptr;
} // namespace

iKVFactory* iKVFactory::GetInstance() { return gCurrentFactory; }

void iKVFactory::SetInstance(iKVFactory* factory) { gCurrentFactory = factory; }

cGenreSwitcher& cGenreSwitcher::GetInstance()
{
    static tNoDestructor<cGenreSwitcher> switcher;
    return *switcher;
}

const cGenreInfo* cGenreSwitcher::Find(int32_t id) const
{
    for (const cGenreInfo* info : mGenres)
        if (info->GetId() == id)
            return info;
    return nullptr;
}

void cGenreSwitcher::AddGenre(cGenreInfo* info, bool isDefault)
{
    // Both checks come before any change, so a duplicate id or a second default leaves the
    // switcher as it was.
    if (Find(info->GetId()))
        throw eInternal(u"genreswitcher", 81);
    if (isDefault && mDefault)
        throw eInternal(u"genreswitcher", 97);
    // Stored as a pointer, so the info must stay alive while the switcher is used.
    mGenres.push_back(info);
    if (isDefault)
        mDefault = info;
}

iKVFactory* cGenreSwitcher::SelectGenre(int32_t id)
{
    // Raises eInternal for an unknown id before anything is switched, so the previous selection
    // stays in force.
    iKVFactory* factory = GetFactoryForGenre(id);
    iKVFactory::SetInstance(factory);
    mCurrent = id;
    return factory;
}

void cGenreSwitcher::ResetCurrentGenre()
{
    iKVFactory::SetInstance(nullptr);
    mCurrent = GENRE_INVALID;
}

int32_t cGenreSwitcher::GetDefaultGenre() const { return mDefault ? mDefault->GetId() : GENRE_INVALID; }

iKVFactory* cGenreSwitcher::GetFactoryForGenre(int32_t id) const
{
    const cGenreInfo* info = Find(id);
    if (!info)
        throw eInternal(u"Switch to invalid genre factory", 131);
    return info->GetFactory();
}

const TCHAR* cGenreSwitcher::GenreToString(int32_t id, bool longName) const
{
    const cGenreInfo* info = Find(id);
    if (!info)
        return nullptr;
    return longName ? info->GetLongName().c_str() : info->GetShortName().c_str();
}

int32_t cGenreSwitcher::StringToGenre(const TCHAR* text) const
{
    if (!text)
        return GENRE_INVALID;
    const TSTRINGVIEW wanted(text);
    // Long and short names both match, regardless of case; if several genres match, the one added
    // first wins.
    for (const cGenreInfo* info : mGenres)
        if (CompareFoldCase(info->GetLongName(), wanted) == 0 || CompareFoldCase(info->GetShortName(), wanted) == 0)
            return info->GetId();
    return GENRE_INVALID;
}
