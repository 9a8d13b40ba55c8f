// What one application of the session shows, read through the accessibility
// bus, as another process of the desktop would see it:
//   quilvo-test-accessibility elements <pid>
//     {"elements":[{"window":...,"role":...,"name":...,"text":...,
//     "enabled":...,"focused":...},...]}: every element that is shown, in
//     tree order, with the name of its top-level window (hidden windows, pages
//     and widgets are left out with everything below them);
//   quilvo-test-accessibility press <pid> <role> <name>
//     runs the first action ("Press") of the first showing, enabled element
//     with that role and name: {"pressed":true}, or {"pressed":false,"why":...}.
// The bus comes from the environment (DBUS_SESSION_BUS_ADDRESS, DISPLAY). It
// runs as a process of its own because libatspi keeps its first bus for the
// life of the process. Exit status 0 when it answered, 2 when the bus or the
// application cannot be reached.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <atspi/atspi.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int kCallTimeoutMs = 3000;
constexpr int kMaximumDepth = 60;
constexpr int kMaximumElements = 20000;

void print(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QString taken(gchar *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

void drop(GError *&error)
{
    if (error)
        g_clear_error(&error);
}

struct Element {
    AtspiAccessible *node;
    QString window; // the name of the top-level window it is in
    QString role;
    QString name;
    QString text;
    bool enabled;
    bool focused;
};

bool hasState(AtspiAccessible *node, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(node);
    if (!states)
        return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

Element describe(AtspiAccessible *node, const QString &window)
{
    GError *error = nullptr;
    Element element{node, window, taken(atspi_accessible_get_role_name(node, &error)), {}, {}, false, false};
    drop(error);
    element.name = taken(atspi_accessible_get_name(node, &error));
    drop(error);
    if (AtspiText *text = atspi_accessible_get_text_iface(node)) {
        element.text = taken(atspi_text_get_text(text, 0, -1, &error));
        drop(error);
        g_object_unref(text);
    }
    element.enabled = hasState(node, ATSPI_STATE_ENABLED) || hasState(node, ATSPI_STATE_SENSITIVE);
    element.focused = hasState(node, ATSPI_STATE_FOCUSED);
    return element;
}

// GTK 4.8 marks only its windows as showing and what they hold only as
// visible; the other toolkits mark both.
AtspiStateType shownState(AtspiAccessible *application)
{
    GError *error = nullptr;
    const QString toolkit = taken(atspi_accessible_get_toolkit_name(application, &error));
    drop(error);
    const QString version = taken(atspi_accessible_get_toolkit_version(application, &error));
    drop(error);
    return toolkit.compare(QLatin1String("gtk"), Qt::CaseInsensitive) == 0 && version.startsWith(QLatin1String("4."))
        ? ATSPI_STATE_VISIBLE
        : ATSPI_STATE_SHOWING;
}

// Visits the elements below `node` that are shown until `visit` returns false.
bool walk(AtspiAccessible *node, AtspiStateType shown, const QString &window, int depth, int &budget,
          const std::function<bool(const Element &)> &visit)
{
    GError *error = nullptr;
    const int count = atspi_accessible_get_child_count(node, &error);
    drop(error);
    for (int i = 0; i < count && budget > 0; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, &error);
        drop(error);
        if (!child)
            continue;
        --budget;
        bool goOn = true;
        if (hasState(child, shown)) {
            const Element element = describe(child, window);
            goOn = visit(element);
            if (goOn && depth < kMaximumDepth)
                goOn = walk(child, shown, depth == 0 ? element.name : window, depth + 1, budget, visit);
        }
        g_object_unref(child);
        if (!goOn)
            return false;
    }
    return true;
}

AtspiAccessible *application(guint pid)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    GError *error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    drop(error);
    AtspiAccessible *found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible *candidate = atspi_accessible_get_child_at_index(desktop, i, &error);
        drop(error);
        if (!candidate)
            continue;
        if (atspi_accessible_get_process_id(candidate, &error) == pid)
            found = candidate;
        else
            g_object_unref(candidate);
        drop(error);
    }
    g_object_unref(desktop);
    return found;
}

bool press(AtspiAccessible *node)
{
    AtspiAction *action = atspi_accessible_get_action_iface(node);
    if (!action)
        return false;
    GError *error = nullptr;
    const int count = atspi_action_get_n_actions(action, &error);
    drop(error);
    int chosen = count > 0 ? 0 : -1;
    for (int i = 0; i < count; ++i) {
        const QString name = taken(atspi_action_get_action_name(action, i, &error));
        drop(error);
        if (name.compare(QLatin1String("press"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("click"), Qt::CaseInsensitive) == 0) {
            chosen = i;
            break;
        }
    }
    const bool done = chosen >= 0 && atspi_action_do_action(action, chosen, &error);
    drop(error);
    g_object_unref(action);
    return done;
}

} // namespace

int main(int argc, char **argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool listing = command == QLatin1String("elements") && argc == 3;
    const bool pressing = command == QLatin1String("press") && argc == 5;
    if (!listing && !pressing) {
        std::fprintf(stderr, "usage: %s elements <pid> | press <pid> <role> <name>\n", argv[0]);
        return 64;
    }
    if (atspi_init() > 1) {
        std::fprintf(stderr, "the accessibility bus cannot be reached\n");
        return 2;
    }
    atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    AtspiAccessible *app = application(static_cast<guint>(QByteArray(argv[2]).toUInt()));
    if (!app) {
        std::fprintf(stderr, "no application with process id %s on the accessibility bus\n", argv[2]);
        return 2;
    }

    int budget = kMaximumElements;
    const AtspiStateType shown = shownState(app);
    if (listing) {
        QJsonArray elements;
        walk(app, shown, QString(), 0, budget, [&](const Element &element) {
            elements.append(QJsonObject{{QStringLiteral("window"), element.window},
                                        {QStringLiteral("role"), element.role},
                                        {QStringLiteral("name"), element.name},
                                        {QStringLiteral("text"), element.text},
                                        {QStringLiteral("enabled"), element.enabled},
                                        {QStringLiteral("focused"), element.focused}});
            return true;
        });
        print({{QStringLiteral("elements"), elements}});
    } else {
        const QString role = QString::fromUtf8(argv[3]);
        const QString name = QString::fromUtf8(argv[4]);
        QString why = QStringLiteral("not shown");
        bool pressed = false;
        walk(app, shown, QString(), 0, budget, [&](const Element &element) {
            if (element.role != role || element.name != name)
                return true;
            if (!element.enabled) {
                why = QStringLiteral("disabled");
                return true;
            }
            pressed = press(element.node);
            why = pressed ? QString() : QStringLiteral("the action failed");
            return false;
        });
        QJsonObject answer{{QStringLiteral("pressed"), pressed}};
        if (!pressed)
            answer.insert(QStringLiteral("why"), why);
        print(answer);
    }
    g_object_unref(app);
    return 0;
}
