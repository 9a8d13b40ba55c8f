#include "Recognition/SpeechModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(SpeechModel, FileNamesMapExactly)
{
    const QList<SpeechModel> all = SpeechModel::allCases();
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all.first(), SpeechModel::largeV3Turbo);
    EXPECT_EQ(all.last(), SpeechModel::baseEnglish);
    for (SpeechModel model : all) {
        EXPECT_EQ(SpeechModel::fromRawValue(model.rawValue()), model);
        EXPECT_EQ(model.id(), model.rawValue());
        EXPECT_EQ(model.downloadName(), model.rawValue());
        EXPECT_EQ(SpeechModel::decode(model.encode()), model);
    }
    EXPECT_EQ(SpeechModel::fromRawValue(QStringLiteral("ggml-base.bin")), SpeechModel::baseMultilingual);
    EXPECT_EQ(SpeechModel::fromRawValue(QStringLiteral("ggml-base.en.bin")), SpeechModel::baseEnglish);
    for (const char *other : {"GGML-BASE.BIN", "ggml-small.bin", "Models/ggml-base.bin", ""})
        EXPECT_FALSE(SpeechModel::fromRawValue(QString::fromLatin1(other)).has_value()) << other;
    EXPECT_THROW(SpeechModel::decode(QStringLiteral("ggml-tiny.bin")), std::invalid_argument);
}

TEST(SpeechModel, MultilingualModelsComeFirst)
{
    QList<bool> multilingual;
    for (SpeechModel model : SpeechModel::allCases())
        multilingual.append(model.isMultilingual());
    EXPECT_EQ(multilingual, (QList<bool>{true, true, true, false, false}));
    EXPECT_EQ(SpeechModel(SpeechModel::smallEnglish).displayName(),
              QStringLiteral("Small English - accurate (English only)"));
}
