// Builds the tray menu and the Updates page in each interface language on the
// current display, captures them into a folder and prints one JSON object
// with the texts each named item shows:
//   --out <folder>
// {"<table code>": {"menu": {"<object name>": "<text>", ...},
//                   "updates": {"<state>": [{"name", "text", "textKey"}, ...]}}}
// Captures: tray-menu-<code>.png and updates-<state>-<code>.png.

#include "Common/SharedObjectScope.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Shell/StatusMenu.h"
#include "Updates/AppUpdateController.h"
#include "Updates/LinuxUpdateBackend.h"
#include "Updates/UpdatesView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

// Runs the event loop for at least ms milliseconds, so that painting, layout and display events go
// on while the caller waits. The short sleep keeps the loop from taking a full processor core.
void spin(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// A widget has no windowHandle until its native window is made, so both conditions are polled.
// After ten seconds without exposure the result is false and the caller gives up.
bool waitExposed(QWidget &widget)
{
    const QDeadlineTimer deadline(10000);
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed())) {
        if (deadline.hasExpired())
            return false;
        spin(20);
    }
    // Exposure says the window is on the screen, not that its contents are painted; captureMenu
    // reads screen pixels and needs the extra time.
    spin(300);
    return true;
}

// An engine that has found release 2.0 and waits for the user to download it.
class WaitingEngine final : public UpdateBackend {
public:
    QVariant feedAddress() const override { return QStringLiteral("https://updates.quilvo.invalid/feed.xml"); }
    QVariant publicKey() const override { return QStringLiteral("review"); }
    QVariant shortVersion() const override { return QStringLiteral("1.4.2"); }
    QVariant buildVersion() const override { return QStringLiteral("142"); }
    bool isReleaseSigned() const override { return true; }
    // Keeps a pointer to the controller's report object, which offerRelease uses. offerRelease
    // must therefore come after the controller has asked for its updater and while that object
    // still exists.
    std::unique_ptr<Updater> makeUpdater(UpdateReports &reports) override
    {
        m_reports = &reports;
        return std::make_unique<Idle>();
    }
    void offerRelease()
    {
        m_reports->updateFound({QStringLiteral("2.0"), QStringLiteral("<p>Faster start &amp; calmer menus.</p>"), false},
                               UpdateStage::notDownloaded, [](UpdateChoice) {});
    }

private:
    // Does no checking at all: the two check calls are empty. The switches do keep what is set, so
    // a later read gives back the change.
    class Idle final : public Updater {
    public:
        std::optional<QString> start() override { return std::nullopt; }
        bool automaticallyChecks() const override { return m_checks; }
        void setAutomaticallyChecks(bool on) override { m_checks = on; }
        bool automaticallyDownloads() const override { return m_downloads; }
        void setAutomaticallyDownloads(bool on) override { m_downloads = on; }
        void setSendsSystemProfile(bool) override {}
        std::optional<QDateTime> lastCheckDate() const override
        {
            return QDateTime(QDate(2025, 3, 5), QTime(9, 41));
        }
        void checkForUpdates() override {}
        void checkInBackground() override {}

    private:
        bool m_checks = true;
        bool m_downloads = false;
    };
    UpdateReports *m_reports = nullptr;
};

QJsonArray namedTexts(QWidget &root)
{
    QJsonArray items;
    for (QWidget *widget : root.findChildren<QWidget *>()) {
        if (widget->objectName().isEmpty())
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else
            continue;
        // isVisibleTo looks only at the widgets between the item and root, so a hidden item is
        // still listed, with visible false. The textKey property reads as an empty string on a
        // widget that never set it.
        items.append(QJsonObject{{QStringLiteral("name"), widget->objectName()},
                                 {QStringLiteral("text"), text},
                                 {QStringLiteral("visible"), widget->isVisibleTo(&root)},
                                 {QStringLiteral("textKey"), widget->property("textKey").toString()}});
    }
    return items;
}

// Shows the page, then switches the interface language under it: the page
// follows each switch, as in the running app.
bool capturePages(AppSettings &settings, AppUpdateController &updates, const QString &state, const QDir &out,
                  const QList<AppInterfaceLanguage> &languages, QJsonObject &report)
{
    // An earlier call leaves the settings on the last language, so the first one is set again
    // before the view is built. The list must not be empty.
    settings.setInterfaceLanguage(languages.first());
    UpdatesView view(settings, updates, [](const QUrl &) { return false; });
    view.resize(1000, 780);
    view.move(0, 0);
    view.show();
    if (!waitExposed(view))
        return false;
    for (const AppInterfaceLanguage &language : languages) {
        settings.setInterfaceLanguage(language);
        spin(150);
        const QString code = language.rawValue();
        // QJsonObject values are copies, so the changed objects are put back level by level.
        // Starting from what the report already holds keeps the menu texts and the pages of the
        // other state.
        QJsonObject entry = report.value(code).toObject();
        QJsonObject pages = entry.value(QStringLiteral("updates")).toObject();
        pages.insert(state, namedTexts(view));
        entry.insert(QStringLiteral("updates"), pages);
        report.insert(code, entry);
        // The whole column, also the part below the fold.
        const QPixmap shot = view.column()->grab();
        if (shot.isNull() || !shot.save(out.filePath(QStringLiteral("updates-%1-%2.png").arg(state, code)), "PNG"))
            return false;
    }
    return true;
}

// Builds the menu in one language, adds its labels to texts by action name and saves it as a
// picture. popup returns at once, where exec would block until the menu closed.
bool captureMenu(const AppInterfaceLanguage &language, const QString &file, QJsonObject &texts)
{
    StatusMenu::State state{language, SpeechLanguage(), AutomaticOutputLanguage(), false, std::nullopt};
    std::unique_ptr<QMenu> menu = StatusMenu::build(state, {});
    menu->popup(QPoint(40, 40));
    if (!waitExposed(*menu))
        return false;
    for (QAction *action : menu->actions()) {
        if (!action->objectName().isEmpty())
            texts.insert(action->objectName(), action->text());
    }
    const QRect area = menu->geometry();
    // Window 0 means the whole screen, cropped here to the menu's rectangle, so the menu must
    // still be open and uncovered at this point.
    const QPixmap shot = menu->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    menu->hide();
    return !shot.isNull() && shot.save(file, "PNG");
}

} // namespace

// Menus come first, then both states of the page, all gathered in one report. It is printed only
// at the end, so a failed capture leaves standard output empty and gives exit code 1 with a
// message on standard error.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    QApplication::setApplicationVersion(QStringLiteral(QUILVO_VERSION));
    QCommandLineParser parser;
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the captures."),
                                       QStringLiteral("folder"));
    parser.addOption(outOption);
    parser.process(app);
    const QDir out(parser.value(outOption));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make the folder\n");
        return 1;
    }

    QList<AppInterfaceLanguage> languages;
    for (const auto &entry : AppInterfaceLanguage::entries()) {
        // The system entry is left out, so the report has one entry for each concrete language;
        // with it there would be one more than the seven the test expects.
        if (entry.value != AppInterfaceLanguage::system)
            languages << AppInterfaceLanguage(entry.value);
    }

    QJsonObject report;
    // The tray menu is rebuilt for each language, as the app does.
    for (const AppInterfaceLanguage &language : std::as_const(languages)) {
        const QString code = language.rawValue();
        QJsonObject menuTexts;
        if (!captureMenu(language, out.filePath(QStringLiteral("tray-menu-%1.png").arg(code)), menuTexts)) {
            std::fprintf(stderr, "could not capture the tray menu in %s\n", qPrintable(code));
            return 1;
        }
        // This insert replaces the whole entry of the language, so it has to run before
        // capturePages adds the pages to it.
        report.insert(code, QJsonObject{{QStringLiteral("menu"), menuTexts}});
    }

    InMemoryPreferencesStore store;
    AppSettings settings(store);
    {
        AppUpdateController updates(std::make_unique<LinuxUpdateBackend>(), store);
        updates.start();
        if (!capturePages(settings, updates, QStringLiteral("not-configured"), out, languages, report)) {
            std::fprintf(stderr, "could not capture the Updates page\n");
            return 1;
        }
    }
    {
        auto engine = std::make_unique<WaitingEngine>();
        // The reference is taken before the move, which empties the pointer but leaves the engine
        // at its address. It is valid as long as the controller keeps the engine.
        WaitingEngine &waiting = *engine;
        AppUpdateController updates(std::move(engine), store);
        updates.start();
        waiting.offerRelease();
        if (!capturePages(settings, updates, QStringLiteral("available"), out, languages, report)) {
            std::fprintf(stderr, "could not capture the Updates page\n");
            return 1;
        }
    }
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}
