#include "ModelDownloadCardContent.h"

#include "Localization/LocalizedStrings.h"

#include <algorithm>
#include <cmath>

ModelDownloadCardContent::Input ModelDownloadCardContent::Input::of(const ModelInstaller &installer,
                                                                    AppInterfaceLanguage language)
{
    return {installer.phase(), installer.progress(), installer.statusText(), installer.errorText(), language};
}

int ModelDownloadCardContent::percentage(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    return int(std::lround(std::clamp(progress, -1.0, 1.0) * 100.0));
}

ModelDownloadCardContent ModelDownloadCardContent::make(const Input &input, const std::optional<QString> &unusableModel)
{
    using Phase = ModelInstaller::Phase;
    ModelDownloadCardContent content;
    content.symbol = input.phase == Phase::ready ? QStringLiteral("checkmark.circle.fill")
                                                 : QStringLiteral("arrow.down.circle.fill");
    content.warning = input.phase == Phase::failed;
    switch (input.phase) {
    case Phase::idle:
        content.title = QStringLiteral("Speech model");
        break;
    case Phase::downloading:
        content.title = QStringLiteral("Downloading speech model");
        break;
    case Phase::ready:
        content.title = QStringLiteral("Speech model downloaded");
        break;
    case Phase::failed:
        content.title = QStringLiteral("Speech model download failed");
        break;
    }
    content.statusLine = input.statusText.isEmpty()
        ? LocalizedStrings::tr(QStringLiteral("modelOptionalUpgrade"), input.language)
        : input.statusText;
    const double progress = std::isfinite(input.progress) ? std::clamp(input.progress, 0.0, 1.0) : 0.0;
    if (input.phase == Phase::downloading) {
        content.percentText = QString::number(percentage(progress)) + QLatin1Char('%');
        content.progressValue = progress;
    } else if (input.phase == Phase::idle) {
        content.progressValue = 0.0;
    }
    if (input.phase == Phase::failed) {
        content.errorText = input.errorText;
        content.offersRetry = true;
    }
    // A finished download says nothing of a file that later fails to load;
    // the setup step below offers the fix.
    if (unusableModel && input.phase != Phase::downloading) {
        content.symbol = QStringLiteral("arrow.down.circle.fill");
        content.warning = true;
        content.title = QStringLiteral("Speech model not usable");
        content.statusLine = *unusableModel;
        content.errorText.reset();
        content.offersRetry = false;
    }
    return content;
}
