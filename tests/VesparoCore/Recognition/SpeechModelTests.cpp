/*
 * Pins down the list of speech models: their order, file names, language support and labels. A
 * model's raw value is also its download name, and it must convert back to the same model by both
 * `fromRawValue` and `decode`.
 */
#include "Recognition/SpeechModelInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(SpeechModel, FileNamesMapExactly)
{
    const QList<SpeechModel> all = SpeechModel::allCases();
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all.first(), SpeechModel::largeV3Turbo);
    EXPECT_EQ(all.last(), SpeechModel::baseEnglish);
    for (SpeechModel model : all) {
        EXPECT_EQ(SpeechModel::fromRawValue(QStringView(model.rawValue())), model);
        EXPECT_EQ(SpeechModelInfo::downloadName(model), model.rawValue());
        EXPECT_EQ(SpeechModelInfo::decode(model.rawValue()), model);
    }
    EXPECT_EQ(SpeechModel::fromRawValue(u"ggml-base.bin"), SpeechModel::baseMultilingual);
    EXPECT_EQ(SpeechModel::fromRawValue(u"ggml-base.en.bin"), SpeechModel::baseEnglish);
    // `decode` throws for a file name that is no known model, and the next line shows that it
    // wants the bare name: a known file with a folder in front is refused too.
    EXPECT_THROW(SpeechModelInfo::decode(QStringLiteral("ggml-tiny.bin")), std::invalid_argument);
    EXPECT_THROW(SpeechModelInfo::decode(QStringLiteral("Models/ggml-base.bin")), std::invalid_argument);
}

TEST(SpeechModel, MultilingualModelsComeFirstWithTheirLabels)
{
    QList<bool> multilingual;
    QStringList labels;
    for (SpeechModel model : SpeechModel::allCases()) {
        multilingual.append(SpeechModelInfo::isMultilingual(model));
        labels.append(SpeechModelInfo::displayName(model));
    }
    // The flags follow the order of `allCases`, so moving a model breaks this check as well as the
    // labels. The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(multilingual, (QList<bool>{true, true, true, false, false}));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Large v3 Turbo - highest accuracy for fast/slow speech & grammar"),
                                   QStringLiteral("Small Multilingual - recommended for multilingual dictation"),
                                   QStringLiteral("Base Multilingual - fastest multilingual option"),
                                   QStringLiteral("Small English - accurate (English only)"),
                                   QStringLiteral("Base English - fastest (English only)")}));
}
