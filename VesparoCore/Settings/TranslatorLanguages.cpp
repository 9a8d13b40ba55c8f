/*
 * Builds one list on the first call and returns that same list by reference afterwards;
 * isWritable() accepts exactly its members.
 */
#include "TranslatorLanguages.h"

const QList<SpeechLanguage> &TranslatorLanguages::writable()
{
    using L = SpeechLanguage;
    static const QList<SpeechLanguage> languages{
        L::english, L::french, L::spanish, L::german, L::portuguese, L::italian, L::dutch,
        L::polish, L::ukrainian, L::turkish, L::russian, L::arabic, L::chinese, L::japanese,
        L::korean, L::vietnamese, L::thai, L::indonesian, L::hindi,
    };
    return languages;
}
