#pragma once

#include "TranscriberServices.h"

#include <QObject>
#include <QStringList>

#include <mutex>

class PersonalDictionaryStore;

// Serves the personal dictionary's recognition terms to the transcription
// thread. The store lives on the main thread and has no lock of its own; this
// keeps a copy of its vocabulary, refreshed on the store's thread whenever its
// entries change, so the transcriber never touches the store itself.
class RecognitionVocabularyBridge : public QObject, public RecognitionVocabularySource {
    Q_OBJECT
public:
    explicit RecognitionVocabularyBridge(PersonalDictionaryStore &store, QObject *parent = nullptr);

    QStringList recognitionVocabulary() const override;

private:
    void refresh();

    PersonalDictionaryStore &m_store;
    mutable std::mutex m_lock;
    QStringList m_vocabulary;
};
