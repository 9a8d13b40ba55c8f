/*
 * Turns one snapshot of permissions and model state into the finished text and actions of the
 * setup steps. make() first settles what the model step says, then lists the permission steps,
 * adjusts them for desktop portals, and appends the model step last. The notes and the test
 * dictation flag follow from the same input. It keeps no state, so equal input in the same
 * language gives the same content as long as the translations don't change.
 */
#include "SetupStepsContent.h"

#include "Localization/LocalizedStrings.h"

namespace {

// Builds one step and keeps its parts consistent: a done step reads "Done" and loses its action,
// whatever the caller passed. Callers can therefore always pass the action without testing the
// state first.
SetupStepsContent::Step step(int number, const QString &title, const QString &missing, bool done,
                             const std::optional<QString> &actionTitle,
                             std::optional<SetupStepsContent::Action> action)
{
    SetupStepsContent::Step made{number, title, done ? QStringLiteral("Done") : missing, done, {}, {}};
    if (!done && actionTitle && action) {
        made.actionTitle = actionTitle;
        made.action = action;
    }
    return made;
}

} // namespace

SetupStepsContent SetupStepsContent::make(const Input &input)
{
    // Captures the input by reference, which is fine because the lambda is used only while make()
    // runs.
    const auto tr = [&input](const char *key) { return LocalizedStrings::tr(QLatin1String(key), input.language); };
    using Phase = ModelInstaller::Phase;
    SetupStepsContent content;
    content.title = tr("setupBannerTitle");
    content.subtitle = QStringLiteral("Complete these steps before Quilvo shows Ready. Dictation stays blocked until "
                                      "permissions and a speech model are present.");

    // The installer's phase gives the first version of the text. A problem found in the files may
    // replace it further down.
    QString modelDetail;
    switch (input.installerPhase) {
    case Phase::downloading:
        modelDetail = input.installerStatusText;
        break;
    case Phase::failed:
        // A failed download is not still downloading.
        modelDetail = QStringLiteral("Speech model download failed");
        break;
    case Phase::idle:
    case Phase::ready:
        modelDetail = QStringLiteral("Downloading the speech model");
        break;
    }
    const bool failed = input.installerPhase == Phase::failed;
    // A file that is there yet unusable: the installer's phase says nothing of it.
    std::optional<QString> modelAction = failed ? std::optional<QString>(QStringLiteral("Retry")) : std::nullopt;
    std::optional<Action> modelActionKind = failed ? std::optional<Action>(Action::retryModelDownload) : std::nullopt;
    // A found problem outranks the phase, except during a download, whose progress text stays. For
    // example, after a failed download with a damaged file, the failure text gives way to the
    // problem's message and "Retry" becomes "Download again", which replaces the file.
    if (input.modelProblem && input.installerPhase != Phase::downloading) {
        modelDetail = *input.modelProblem;
        modelAction = input.modelDamaged ? QStringLiteral("Download again") : QStringLiteral("Download");
        modelActionKind = input.modelDamaged ? Action::redownloadModel : Action::retryModelDownload;
        if (input.modelUnreadable) {
            modelAction.reset();
            modelActionKind.reset();
        }
    }
    // The order matters: the portal branch below reaches the input monitoring step by its index,
    // 2. A step inserted before it would make that branch rewrite the wrong one.
    content.steps = {
        step(1, tr("microphone"), QStringLiteral("Required to hear your voice"), input.microphoneGranted, tr("allow"),
             Action::requestMicrophone),
        step(2, tr("accessibility"), QStringLiteral("Required to type into other apps"), input.accessibilityGranted,
             tr("openSettings"), Action::openAccessibility),
        step(3, tr("inputMonitoring"), QStringLiteral("Required to detect the Alt shortcut in other apps"),
             input.inputMonitoringGranted, tr("allow"), Action::requestInputMonitoring),
    };
    if (input.desktopPortals) {
        // The desktop's own dialog grants these; the input group is only the fallback.
        content.steps[2].detail = input.inputMonitoringGranted
            ? QStringLiteral("Done")
            : QStringLiteral("Allow Quilvo's shortcuts when your desktop asks");
        // A granted shortcut without a key keeps its done mark and has no button, but its detail
        // tells the user what is left to do in the desktop's settings.
        if (input.inputMonitoringGranted && input.desktopShortcutNeedsKey)
            content.steps[2].detail = QStringLiteral(
                "Your desktop took no key for Dictate: give it one in its keyboard settings, such as Ctrl+Alt+Space");
        content.steps.append(step(4, QStringLiteral("Paste into apps"),
                                  QStringLiteral("Allow Quilvo to press Ctrl+V when your desktop asks"),
                                  input.keyboardControlGranted, tr("allow"), Action::requestKeyboardControl));
    }
    // The number follows from the steps already listed: with three permission steps the model is
    // step 4, with the portal step added it is step 5.
    content.steps.append(step(int(content.steps.size()) + 1, QStringLiteral("Speech model"), modelDetail,
                              input.modelReady, modelAction, modelActionKind));
    // The note promises a background download, so it is left out while one is already reported in
    // the step, after one failed, or when the files have a problem.
    if (!input.modelReady && input.installerPhase != Phase::downloading && !failed && !input.modelProblem) {
        content.starterNote = QStringLiteral(
            "A starter model is included. The higher-accuracy model downloads in the background.");
    }
    // Both hints need accessibility or input monitoring to be missing. They differ in the way
    // back: portals ask again through the desktop's dialog, the other case relies on the input
    // group.
    if (input.desktopPortals && (!input.accessibilityGranted || !input.inputMonitoringGranted)) {
        content.reinstallHint = QStringLiteral(
            "After installing a new Quilvo build, the shortcut may stop working until you re-allow permissions. Turn on "
            "assistive technologies in your desktop’s accessibility settings again, and allow the shortcut and "
            "Ctrl+V again when your desktop asks (or, where it cannot, keep your user in the input group with write "
            "access to /dev/uinput).");
    } else if (!input.accessibilityGranted || !input.inputMonitoringGranted) {
        content.reinstallHint = QStringLiteral(
            "After installing a new Quilvo build, Alt may stop working until you re-allow permissions. Turn on "
            "assistive technologies in your desktop’s accessibility settings again; on Wayland, make sure your user "
            "is still in the input group with write access to /dev/uinput.");
    }
    // All three basic permissions and the model are required. The portal permission for key
    // presses is not part of this condition.
    content.testDictationEnabled = input.microphoneGranted && input.accessibilityGranted
        && input.inputMonitoringGranted && input.modelReady;
    return content;
}
