#pragma once

#include "Localization/AppInterfaceLanguage.h"
#include "Recognition/ModelInstaller.h"

#include <QString>

#include <optional>

// What the model download card shows for one state of the installer.
struct ModelDownloadCardContent {
    // What the installer publishes.
    struct Input {
        ModelInstaller::Phase phase = ModelInstaller::Phase::idle;
        double progress = 0;
        QString statusText;
        std::optional<QString> errorText;
        AppInterfaceLanguage language;

        static Input of(const ModelInstaller &installer, AppInterfaceLanguage language);
    };

    QString symbol;
    // Orange instead of the accent colour.
    bool warning = false;
    QString title;
    QString statusLine;
    // "43%" while downloading.
    std::optional<QString> percentText;
    // The bar's value; none hides the bar.
    std::optional<double> progressValue;
    std::optional<QString> errorText;
    bool offersRetry = false;

    // `unusableModel`: why model files that are in place cannot be used
    // (damaged, or the voice detection model missing), from the readiness check.
    static ModelDownloadCardContent make(const Input &input, const std::optional<QString> &unusableModel = std::nullopt);
    // progress × 100 rounded half away from zero; a value that is not a
    // finite number counts as 0.
    static int percentage(double progress);
};
