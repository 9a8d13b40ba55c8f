#include "Platform/Insertion/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Per call; the longer one for an application's first answer.
constexpr int kCallTimeoutMs = 800;
constexpr int kStartupTimeoutMs = 2000;
// The tree search for a focused element stops after this much work.
constexpr int kSearchNodeBudget = 4000;
constexpr int kSearchTimeBudgetMs = 500;
constexpr int kBusCallTimeoutMs = 1000;

template <typename T>
struct GObjectDeleter {
    void operator()(T *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
    void operator()(void *memory) const { g_free(memory); }
};

// Takes ownership of the error and tells whether there was one.
bool failed(GError *error)
{
    if (!error)
        return false;
    g_error_free(error);
    return true;
}

class AtspiElement : public AccessibleElement {
public:
    explicit AtspiElement(AtspiAccessible *object) : m_object(object) {}
    ~AtspiElement() override { g_object_unref(m_object); }
    AtspiElement(const AtspiElement &) = delete;
    AtspiElement &operator=(const AtspiElement &) = delete;

    AtspiAccessible *object() const { return m_object; }

private:
    AtspiAccessible *m_object;
};

AtspiAccessible *objectOf(const AccessibleElement &element)
{
    return static_cast<const AtspiElement &>(element).object();
}

bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

std::optional<AtspiRole> roleOf(AtspiAccessible *object)
{
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (failed(error))
        return std::nullopt;
    return role;
}

// Unknown counts as secure: a field that cannot be told apart is left alone.
bool secure(AtspiAccessible *object)
{
    const auto role = roleOf(object);
    return !role || *role == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<QString> fullText(AtspiText *text)
{
    GError *error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    if (failed(error) || count < 0)
        return std::nullopt;
    std::unique_ptr<gchar, GFreeDeleter> chars(atspi_text_get_text(text, 0, count, &error));
    if (failed(error) || !chars)
        return std::nullopt;
    return QString::fromUtf8(chars.get());
}

// AT-SPI counts characters (code points); QString counts UTF-16 units.
qsizetype utf16Offset(const QString &text, qint64 codePoints)
{
    qsizetype units = 0;
    for (qint64 seen = 0; seen < codePoints && units < text.size(); ++seen) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size()
            && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units;
}

qint64 codePointOffset(const QString &text, qsizetype units)
{
    qint64 codePoints = 0;
    for (qsizetype i = 0; i < units && i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++codePoints;
    }
    return codePoints;
}

struct CodePointRange {
    gint start = 0;
    gint end = 0;
};

std::optional<CodePointRange> selectionOf(AtspiText *text)
{
    GError *error = nullptr;
    const gint selections = atspi_text_get_n_selections(text, &error);
    if (failed(error))
        return std::nullopt;
    if (selections > 0) {
        std::unique_ptr<AtspiRange, GFreeDeleter> range(atspi_text_get_selection(text, 0, &error));
        if (failed(error) || !range)
            return std::nullopt;
        return CodePointRange{qMin(range->start_offset, range->end_offset), qMax(range->start_offset, range->end_offset)};
    }
    const gint caret = atspi_text_get_caret_offset(text, &error);
    if (failed(error) || caret < 0)
        return std::nullopt;
    return CodePointRange{caret, caret};
}

} // namespace

AtspiAccessibility::AtspiAccessibility(QObject *parent) : QObject(parent) {}

AtspiAccessibility::~AtspiAccessibility()
{
    m_lastFocus.reset();
    if (m_listener) {
        atspi_event_listener_deregister(m_listener, "object:state-changed:focused", nullptr);
        g_object_unref(m_listener);
    }
}

bool AtspiAccessibility::start()
{
    if (m_tried)
        return m_started;
    m_tried = true;
    const int status = atspi_init();
    if (status != 0 && status != 1)
        return false;
    atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
    // Every read goes to the application: a cached state or text could be stale.
    if (GObjectPtr<AtspiAccessible> desktop{atspi_get_desktop(0)})
        atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_NONE);
    m_listener = atspi_event_listener_new(&AtspiAccessibility::onEvent, this, nullptr);
    m_started = atspi_event_listener_register(m_listener, "object:state-changed:focused", nullptr);
    return m_started;
}

void AtspiAccessibility::onEvent(AtspiEvent *event, void *self)
{
    if (event->detail1 == 1 && event->source)
        static_cast<AtspiAccessibility *>(self)->handleFocus(event->source);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiAccessibility::handleFocus(AtspiAccessible *source)
{
    GError *error = nullptr;
    const guint pid = atspi_accessible_get_process_id(source, &error);
    if (failed(error) || pid == 0)
        return;
    m_lastFocus = std::make_shared<AtspiElement>(static_cast<AtspiAccessible *>(g_object_ref(source)));
    const bool moved = m_focusPid != qint64(pid);
    m_focusPid = pid;
    if (moved)
        emit focusMovedToApplication(pid);
}

bool AtspiAccessibility::enabled()
{
    if (!start())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, kBusCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        return false;
    GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return false;
    GError *error = nullptr;
    atspi_accessible_get_child_count(desktop.get(), &error);
    return !failed(error);
}

AtspiAccessible *AtspiAccessibility::findApplication(qint64 pid)
{
    GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (failed(error))
        return nullptr;
    for (gint i = 0; i < count; ++i) {
        GObjectPtr<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (failed(error) || !application)
            continue;
        const guint applicationPid = atspi_accessible_get_process_id(application.get(), &error);
        if (!failed(error) && qint64(applicationPid) == pid)
            return application.release();
    }
    return nullptr;
}

std::optional<QString> AtspiAccessibility::applicationName(qint64 pid)
{
    if (!start())
        return std::nullopt;
    GObjectPtr<AtspiAccessible> application(findApplication(pid));
    if (!application)
        return std::nullopt;
    GError *error = nullptr;
    std::unique_ptr<gchar, GFreeDeleter> name(atspi_accessible_get_name(application.get(), &error));
    if (failed(error) || !name || !*name)
        return std::nullopt;
    return QString::fromUtf8(name.get());
}

AccessibleElementRef AtspiAccessibility::focusedElement(qint64 pid)
{
    if (!start())
        return nullptr;
    if (m_lastFocus && m_focusPid == pid && hasState(objectOf(*m_lastFocus), ATSPI_STATE_FOCUSED))
        return m_lastFocus;

    GObjectPtr<AtspiAccessible> application(findApplication(pid));
    if (!application)
        return nullptr;
    // Depth first through what is showing; active windows first. Lists and
    // tables that manage their descendants hold no text field of interest.
    QElapsedTimer spent;
    spent.start();
    int visited = 0;
    std::vector<GObjectPtr<AtspiAccessible>> stack;
    const auto pushChildren = [&](AtspiAccessible *parent, bool activeFirst) {
        GError *error = nullptr;
        const gint count = atspi_accessible_get_child_count(parent, &error);
        if (failed(error))
            return;
        std::vector<GObjectPtr<AtspiAccessible>> children;
        for (gint i = 0; i < count && i < 512; ++i) {
            GObjectPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(parent, i, &error));
            if (!failed(error) && child)
                children.push_back(std::move(child));
        }
        if (activeFirst) {
            std::stable_partition(children.begin(), children.end(),
                                  [](const auto &child) { return hasState(child.get(), ATSPI_STATE_ACTIVE); });
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(std::move(*it));
    };
    pushChildren(application.get(), true);
    while (!stack.empty() && visited < kSearchNodeBudget && spent.elapsed() < kSearchTimeBudgetMs) {
        GObjectPtr<AtspiAccessible> node = std::move(stack.back());
        stack.pop_back();
        ++visited;
        GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(node.get()));
        if (!states || atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT))
            continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return std::make_shared<AtspiElement>(node.release());
        if (!atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)
            || atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
            continue;
        pushChildren(node.get(), false);
    }
    return nullptr;
}

bool AtspiAccessibility::isSecure(const AccessibleElement &element)
{
    return secure(objectOf(element));
}

std::optional<QString> AtspiAccessibility::value(const AccessibleElement &element)
{
    AtspiAccessible *object = objectOf(element);
    if (secure(object))
        return std::nullopt;
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text)
        return std::nullopt;
    return fullText(text.get());
}

std::optional<TextRange> AtspiAccessibility::selection(const AccessibleElement &element)
{
    AtspiAccessible *object = objectOf(element);
    if (secure(object))
        return std::nullopt;
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text)
        return std::nullopt;
    const auto range = selectionOf(text.get());
    const auto value = fullText(text.get());
    if (!range || !value)
        return std::nullopt;
    // An offset past the end stays past the end, so the caller sees it.
    const qint64 characters = codePointOffset(*value, value->size());
    const auto units = [&](gint offset) -> qint64 {
        return offset > characters ? value->size() + (offset - characters) : utf16Offset(*value, offset);
    };
    return TextRange{units(range->start), units(range->end) - units(range->start)};
}

std::optional<QRect> AtspiAccessibility::bounds(const AccessibleElement &element)
{
    GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(objectOf(element)));
    if (!component)
        return std::nullopt;
    GError *error = nullptr;
    std::unique_ptr<AtspiRect, GFreeDeleter> rect(
        atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error));
    if (failed(error) || !rect)
        return std::nullopt;
    return QRect(rect->x, rect->y, rect->width, rect->height);
}

std::optional<QString> AtspiAccessibility::selectedText(const AccessibleElement &element)
{
    AtspiAccessible *object = objectOf(element);
    if (secure(object))
        return std::nullopt;
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text)
        return std::nullopt;
    const auto range = selectionOf(text.get());
    if (!range)
        return std::nullopt;
    if (range->start == range->end)
        return QString();
    GError *error = nullptr;
    std::unique_ptr<gchar, GFreeDeleter> chars(atspi_text_get_text(text.get(), range->start, range->end, &error));
    if (failed(error) || !chars)
        return std::nullopt;
    return QString::fromUtf8(chars.get());
}

bool AtspiAccessibility::isTextLike(const AccessibleElement &element)
{
    AtspiAccessible *object = objectOf(element);
    const auto role = roleOf(object);
    if (!role)
        return false;
    switch (*role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_TERMINAL:
        return true;
    default:
        break;
    }
    // Anything with text and a caret reads like a field.
    if (GObjectPtr<AtspiText> text{atspi_accessible_get_text_iface(object)})
        return true;
    GError *error = nullptr;
    std::unique_ptr<gchar, GFreeDeleter> name(atspi_accessible_get_localized_role_name(object, &error));
    if (failed(error) || !name)
        return false;
    const QString lowered = QString::fromUtf8(name.get()).toLower();
    return lowered.contains(QLatin1String("text")) || lowered.contains(QLatin1String("edit"))
        || lowered.contains(QLatin1String("field"));
}

bool AtspiAccessibility::replaceText(const AccessibleElement &element, TextRange range, const QString &replacement)
{
    AtspiAccessible *object = objectOf(element);
    if (secure(object) || range.location < 0 || range.length < 0)
        return false;
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(object));
    GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    if (!text || !editable)
        return false;
    const auto value = fullText(text.get());
    if (!value || range.location + range.length > value->size())
        return false;
    const gint start = gint(codePointOffset(*value, range.location));
    const gint end = gint(codePointOffset(*value, range.location + range.length));
    GError *error = nullptr;
    if (end > start) {
        const gboolean deleted = atspi_editable_text_delete_text(editable.get(), start, end, &error);
        if (failed(error) || !deleted)
            return false;
    }
    const QByteArray utf8 = replacement.toUtf8();
    const gboolean inserted =
        atspi_editable_text_insert_text(editable.get(), start, utf8.constData(), gint(utf8.size()), &error);
    return !failed(error) && inserted;
}

void AtspiAccessibility::focus(const AccessibleElement &element)
{
    GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(objectOf(element)));
    if (!component)
        return;
    GError *error = nullptr;
    atspi_component_grab_focus(component.get(), &error);
    failed(error);
}
