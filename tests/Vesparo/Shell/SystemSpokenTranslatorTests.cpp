#include "Shell/SystemSpokenTranslator.h"

#include <gtest/gtest.h>

TEST(SystemSpokenTranslator, ReducesCodesToTheSystemsLanguageIdentifiers)
{
    const std::pair<const char *, const char *> cases[] = {
        {"ZH-Hant", "zh"}, {"yue", "zh"}, {"cmn-Hans", "zh"}, {"pt", "pt"}, {"en-US", "en"},
        {"-fr-", "fr"},    {"", ""},      {"--", "--"},       {"DE", "de"},
    };
    for (const auto &[code, identifier] : cases)
        EXPECT_EQ(SystemSpokenTranslator::systemLanguageIdentifier(QString::fromLatin1(code)),
                  QString::fromLatin1(identifier))
            << code;
    EXPECT_EQ(SystemSpokenTranslator::systemLanguageIdentifier(SpeechLanguage(SpeechLanguage::english).rawValue()),
              QStringLiteral("en"));
}

TEST(SystemSpokenTranslator, NeverTranslatesHere)
{
    for (const char *text : {"", " \n ", "Bonjour tout le monde"}) {
        QFuture<std::optional<QString>> result =
            SystemSpokenTranslator::translate(QString::fromUtf8(text), QStringLiteral("fr"), SpeechLanguage::english);
        ASSERT_TRUE(result.isFinished());
        EXPECT_EQ(result.result(), std::nullopt) << text;
    }
    const SystemTranslation hook = SystemSpokenTranslator::coordinatorHook();
    EXPECT_EQ(hook(QStringLiteral("Hola"), QStringLiteral("es"), SpeechLanguage::german).result(), std::nullopt);
}
