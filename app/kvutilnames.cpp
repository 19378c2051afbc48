// cKVUtil: object names from the command line.
#include "app/apperrors.h"
#include "app/kvutil.h"

#include "core/coreerrors.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "fco/parsergenreutil.h"

#include <algorithm>
#include <list>
#include <memory>

// Words ahead of any genre word go to the default genre, and the sections stand in the order in
// which their genres first receive an object. A genre word with no object after it makes no
// section.
void cKVUtil::SplitObjectList(std::vector<tSection>& sections, const std::vector<TSTRING>& words)
{
    sections.clear();
    cGenreSwitcher& genres = cGenreSwitcher::GetInstance();
    int32_t current = genres.GetDefaultGenre();
    for (const TSTRING& word : words) {
        if (word.empty())
            throw eKVUtilEmptyObjectName();
        // A trailing colon marks a genre word when StringToGenre knows the name (0 means it does
        // not). Otherwise the word can still be an object, but only if it is an absolute path.
        if (word.back() == u':') {
            int32_t named = genres.StringToGenre(word.substr(0, word.size() - 1).c_str());
            if (named != 0) {
                current = named;
                continue;
            }
            iKVFactory* factory = iKVFactory::GetInstance();
            std::unique_ptr<iParserGenreUtil> util(factory ? factory->CreateParserGenreUtil() : nullptr);
            if (!util || !util->IsAbsolutePath(word))
                throw eKVUnknownSectionName(word);
        }
        // Looked up anew for each word, because emplace_back may move the sections and leave an
        // older pointer dangling.
        tSection* section = nullptr;
        for (tSection& s : sections)
            if (s.genre == current)
                section = &s;
        if (!section)
            section = &sections.emplace_back(tSection{current, {}});
        // A repeated word is dropped within its genre and kept once in each of two genres.
        if (std::find(section->names.begin(), section->names.end(), word) == section->names.end())
            section->names.push_back(word);
    }
}

cFCOName cKVUtil::MakeObjectName(const TSTRING& word)
{
    iKVFactory* factory = iKVFactory::GetInstance();
    if (!factory)
        throw eInternal(u"kvutilnames.cpp", __LINE__);
    std::unique_ptr<iParserGenreUtil> util(factory->CreateParserGenreUtil());
    cFCOName name(factory->GetNameInfo());
    if (!util->IsAbsolutePath(word))
        throw eKVUtilNotFullPath(word);
    std::list<TSTRING> pieces;
    // Only the first bar splits: "k|a|b" gives "k", "|" and "a|b", while "k|" gives an empty last
    // piece.
    size_t bar = word.find(u'|');
    if (bar == TSTRING::npos) {
        pieces.push_back(word);
    } else {
        pieces.push_back(word.substr(0, bar));
        pieces.push_back(u"|");
        pieces.push_back(word.substr(bar + 1));
    }
    util->MakeFCOName(pieces, name);
    return name;
}
