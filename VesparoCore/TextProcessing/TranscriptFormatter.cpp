#include "TranscriptFormatter.h"

#include "Platform/EnchantSpellChecker.h"

TranscriptFormatter::TranscriptFormatter(PersonalDictionaryStore &dictionaryStore,
                                         std::shared_ptr<SpellChecker> spellChecker)
    : m_dictionaryStore(dictionaryStore)
    , m_spellChecker(std::move(spellChecker))
{
}

std::shared_ptr<SpellChecker> TranscriptFormatter::defaultSpellChecker()
{
    return EnchantSpellChecker::sharedEnglish();
}
