#include "RecognitionVocabularyBridge.h"

#include "TextProcessing/PersonalDictionaryStore.h"

RecognitionVocabularyBridge::RecognitionVocabularyBridge(PersonalDictionaryStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
    refresh();
    // Direct: the copy is refreshed on the thread that changed the store, the
    // only thread allowed to read it, whichever thread this object belongs to.
    connect(&store, &PersonalDictionaryStore::entriesChanged, this, &RecognitionVocabularyBridge::refresh,
            Qt::DirectConnection);
}

void RecognitionVocabularyBridge::refresh()
{
    const QStringList vocabulary = m_store.recognitionVocabulary();
    std::lock_guard lock(m_lock);
    m_vocabulary = vocabulary;
}

QStringList RecognitionVocabularyBridge::recognitionVocabulary() const
{
    std::lock_guard lock(m_lock);
    return m_vocabulary;
}
