#include "Platform/Wayland/WaylandSeatConnection.h"

#include "data-control-v1-client.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long a client that asked for our selection may take to read it; one
// that stops reading is dropped after that.
constexpr qint64 kServeTimeoutMs = 5000;
constexpr qint64 kChunkBytes = 65536;

} // namespace

struct WaylandSeatConnection::State {
    struct Reading {
        int fd;
        qint64 maxBytes;
        qint64 deadline;
        std::shared_ptr<Transfer> transfer;
    };
    struct Writing {
        int fd;
        QByteArray data;
        qint64 written;
        qint64 deadline;
    };

    WaylandSeatConnection *owner = nullptr;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    zwlr_data_control_device_v1 *device = nullptr;
    std::map<zwlr_data_control_offer_v1 *, QStringList> offers;
    zwlr_data_control_offer_v1 *current = nullptr;
    std::map<zwlr_data_control_source_v1 *, QList<QPair<QString, QByteArray>>> sources;
    std::map<wl_callback *, std::shared_ptr<std::atomic<bool>>> confirmations;
    std::vector<Reading> readings;
    std::vector<Writing> writings;
    // The first exchange: the globals, then the seat's keyboard and the
    // first selection, then the keyboard map.
    int setupRoundsLeft = 3;
    wl_callback *setupCallback = nullptr;

    void publishFormats()
    {
        const std::lock_guard lock(owner->m_mutex);
        owner->m_formats = current ? offers[current] : QStringList();
    }

    void finishReading(Reading &reading, bool ok)
    {
        ::close(reading.fd);
        reading.fd = -1;
        reading.transfer->ok = ok;
        reading.transfer->done.store(true);
    }

    void destroyOffer(zwlr_data_control_offer_v1 *offer)
    {
        if (!offer)
            return;
        offers.erase(offer);
        zwlr_data_control_offer_v1_destroy(offer);
    }

    void selectionChanged(zwlr_data_control_offer_v1 *offer)
    {
        if (current != offer)
            destroyOffer(current);
        current = offer;
        publishFormats();
        owner->m_selectionSerial.fetch_add(1);
    }

    void deviceGone()
    {
        zwlr_data_control_device_v1_destroy(device);
        device = nullptr;
        destroyOffer(current);
        current = nullptr;
        publishFormats();
        owner->m_dataControl.store(false);
    }

    void keymapArrived(const QByteArray &keymap)
    {
        const std::lock_guard lock(owner->m_mutex);
        owner->m_keymap = keymap;
    }

    void setupRoundDone()
    {
        if (setupRoundsLeft == 3 && manager && seat)
            makeDevice();
        if (--setupRoundsLeft > 0)
            startSetupRound();
        else
            owner->m_ready.store(true);
    }

    void makeDevice();
    void startSetupRound();
    void read(const QString &format, qint64 maxBytes, int timeoutMs, const std::shared_ptr<Transfer> &transfer);
    void offer(const QList<QPair<QString, QByteArray>> &formats, const std::shared_ptr<std::atomic<bool>> &confirmed);
    void serveReadings(const std::vector<pollfd> &polled, size_t first);
    void serveWritings(const std::vector<pollfd> &polled, size_t first);
    void expire(qint64 now);
    void teardown();
};

namespace {

using State = WaylandSeatConnection::State;

State *stateOf(void *data)
{
    return static_cast<State *>(data);
}

void offerFormat(void *data, zwlr_data_control_offer_v1 *offer, const char *mimeType)
{
    stateOf(data)->offers[offer].append(QString::fromUtf8(mimeType));
}

const zwlr_data_control_offer_v1_listener offerListener = {offerFormat};

void deviceDataOffer(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
{
    stateOf(data)->offers[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, data);
}

void deviceSelection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
{
    stateOf(data)->selectionChanged(offer);
}

void deviceFinished(void *data, zwlr_data_control_device_v1 *)
{
    stateOf(data)->deviceGone();
}

void devicePrimarySelection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
{
    // Not asked for (version 1 is bound); dropped if a compositor sends it.
    State *state = stateOf(data);
    if (offer != state->current)
        state->destroyOffer(offer);
}

const zwlr_data_control_device_v1_listener deviceListener = {deviceDataOffer, deviceSelection, deviceFinished,
                                                             devicePrimarySelection};

void sourceSend(void *data, zwlr_data_control_source_v1 *source, const char *mimeType, int32_t fd)
{
    State *state = stateOf(data);
    const auto found = state->sources.find(source);
    if (found != state->sources.end()) {
        const QString format = QString::fromUtf8(mimeType);
        for (const auto &[offered, bytes] : found->second) {
            if (offered != format)
                continue;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            state->writings.push_back({fd, bytes, 0, nowMs() + kServeTimeoutMs});
            return;
        }
    }
    ::close(fd);
}

void sourceCancelled(void *data, zwlr_data_control_source_v1 *source)
{
    stateOf(data)->sources.erase(source);
    zwlr_data_control_source_v1_destroy(source);
}

const zwlr_data_control_source_v1_listener sourceListener = {sourceSend, sourceCancelled};

void keyboardKeymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
{
    State *state = stateOf(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void *mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            const char *text = static_cast<const char *>(mapped);
            const QByteArray keymap(text, qsizetype(::strnlen(text, size)));
            ::munmap(mapped, size);
            state->keymapArrived(keymap);
        }
    }
    ::close(fd);
}

void keyboardEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
void keyboardLeave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
void keyboardKey(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void keyboardModifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void keyboardRepeatInfo(void *, wl_keyboard *, int32_t, int32_t) {}

const wl_keyboard_listener keyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                               keyboardKey,    keyboardModifiers, keyboardRepeatInfo};

void seatCapabilities(void *data, wl_seat *seat, uint32_t capabilities)
{
    State *state = stateOf(data);
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard && !state->keyboard) {
        state->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(state->keyboard, &keyboardListener, data);
    } else if (!hasKeyboard && state->keyboard) {
        wl_keyboard_destroy(state->keyboard);
        state->keyboard = nullptr;
    }
}

void seatName(void *, wl_seat *, const char *) {}

const wl_seat_listener seatListener = {seatCapabilities, seatName};

void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    State *state = stateOf(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat) {
        state->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(state->seat, &seatListener, data);
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !state->manager) {
        state->manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

void registryGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

void setupDone(void *data, wl_callback *callback, uint32_t)
{
    State *state = stateOf(data);
    wl_callback_destroy(callback);
    state->setupCallback = nullptr;
    state->setupRoundDone();
}

const wl_callback_listener setupListener = {setupDone};

void confirmationDone(void *data, wl_callback *callback, uint32_t)
{
    State *state = stateOf(data);
    const auto found = state->confirmations.find(callback);
    if (found != state->confirmations.end()) {
        found->second->store(true);
        state->confirmations.erase(found);
    }
    wl_callback_destroy(callback);
}

const wl_callback_listener confirmationListener = {confirmationDone};

} // namespace

void WaylandSeatConnection::State::makeDevice()
{
    device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
    owner->m_dataControl.store(true);
}

void WaylandSeatConnection::State::startSetupRound()
{
    setupCallback = wl_display_sync(display);
    wl_callback_add_listener(setupCallback, &setupListener, this);
}

void WaylandSeatConnection::State::read(const QString &format, qint64 maxBytes, int timeoutMs,
                                        const std::shared_ptr<Transfer> &transfer)
{
    int fds[2];
    if (!current || !offers[current].contains(format) || ::pipe2(fds, O_CLOEXEC) != 0) {
        transfer->done.store(true);
        return;
    }
    // Only our end waits without blocking: the other end belongs to the owner.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    zwlr_data_control_offer_v1_receive(current, format.toUtf8().constData(), fds[1]);
    ::close(fds[1]);
    readings.push_back({fds[0], maxBytes, nowMs() + timeoutMs, transfer});
}

void WaylandSeatConnection::State::offer(const QList<QPair<QString, QByteArray>> &formats,
                                         const std::shared_ptr<std::atomic<bool>> &confirmed)
{
    if (!device) {
        confirmed->store(true);
        return;
    }
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    for (const auto &[format, bytes] : formats)
        zwlr_data_control_source_v1_offer(source, format.toUtf8().constData());
    sources[source] = formats;
    zwlr_data_control_device_v1_set_selection(device, source);
    // Answered after the selection event that the request caused.
    wl_callback *callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &confirmationListener, this);
    confirmations[callback] = confirmed;
}

void WaylandSeatConnection::State::serveReadings(const std::vector<pollfd> &polled, size_t first)
{
    for (size_t i = 0; i < readings.size(); ++i) {
        Reading &reading = readings[i];
        if (!(polled[first + i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        for (;;) {
            char chunk[kChunkBytes];
            const ssize_t got = ::read(reading.fd, chunk, sizeof chunk);
            if (got > 0) {
                reading.transfer->data.append(chunk, got);
                if (reading.transfer->data.size() > reading.maxBytes) {
                    reading.transfer->data.clear();
                    finishReading(reading, false);
                    break;
                }
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                break;
            finishReading(reading, got == 0);
            break;
        }
    }
    std::erase_if(readings, [](const Reading &reading) { return reading.fd < 0; });
}

void WaylandSeatConnection::State::serveWritings(const std::vector<pollfd> &polled, size_t first)
{
    for (size_t i = 0; i < writings.size(); ++i) {
        Writing &writing = writings[i];
        if (!polled[first + i].revents)
            continue;
        while (writing.written < writing.data.size()) {
            const ssize_t put = ::write(writing.fd, writing.data.constData() + writing.written,
                                        size_t(std::min<qint64>(writing.data.size() - writing.written, kChunkBytes)));
            if (put > 0) {
                writing.written += put;
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && errno == EAGAIN)
                break;
            writing.written = writing.data.size(); // the reader went away
        }
        if (writing.written >= writing.data.size()) {
            ::close(writing.fd);
            writing.fd = -1;
        }
    }
    std::erase_if(writings, [](const Writing &writing) { return writing.fd < 0; });
}

void WaylandSeatConnection::State::expire(qint64 now)
{
    for (Reading &reading : readings) {
        if (now >= reading.deadline) {
            reading.transfer->data.clear();
            finishReading(reading, false);
        }
    }
    std::erase_if(readings, [](const Reading &reading) { return reading.fd < 0; });
    for (Writing &writing : writings) {
        if (now >= writing.deadline) {
            ::close(writing.fd);
            writing.fd = -1;
        }
    }
    std::erase_if(writings, [](const Writing &writing) { return writing.fd < 0; });
}

void WaylandSeatConnection::State::teardown()
{
    for (Reading &reading : readings)
        finishReading(reading, false);
    readings.clear();
    for (Writing &writing : writings)
        ::close(writing.fd);
    writings.clear();
    for (auto &[callback, confirmed] : confirmations) {
        confirmed->store(true);
        wl_callback_destroy(callback);
    }
    confirmations.clear();
    if (setupCallback)
        wl_callback_destroy(setupCallback);
    for (auto &[source, formats] : sources)
        zwlr_data_control_source_v1_destroy(source);
    sources.clear();
    for (auto &[offer, formats] : offers)
        zwlr_data_control_offer_v1_destroy(offer);
    offers.clear();
    if (device)
        zwlr_data_control_device_v1_destroy(device);
    if (manager)
        zwlr_data_control_manager_v1_destroy(manager);
    if (keyboard)
        wl_keyboard_destroy(keyboard);
    if (seat)
        wl_seat_destroy(seat);
    if (registry)
        wl_registry_destroy(registry);
}

std::unique_ptr<WaylandSeatConnection> WaylandSeatConnection::open()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return nullptr;
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    return std::unique_ptr<WaylandSeatConnection>(new WaylandSeatConnection(display));
}

WaylandSeatConnection::WaylandSeatConnection(wl_display *display)
    : m_display(display), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_state(std::make_unique<State>())
{
    m_state->owner = this;
    m_state->display = display;
    m_thread = std::thread([this] { run(); });
}

WaylandSeatConnection::~WaylandSeatConnection()
{
    m_stop.store(true);
    post([] {});
    m_thread.join();
    wl_display_disconnect(m_display);
    if (m_wake >= 0)
        ::close(m_wake);
}

std::optional<QByteArray> WaylandSeatConnection::keymap() const
{
    const std::lock_guard lock(m_mutex);
    return m_keymap;
}

QStringList WaylandSeatConnection::selectionFormats() const
{
    const std::lock_guard lock(m_mutex);
    return m_formats;
}

std::shared_ptr<WaylandSeatConnection::Transfer> WaylandSeatConnection::read(const QString &format, qint64 maxBytes,
                                                                              int timeoutMs)
{
    auto transfer = std::make_shared<Transfer>();
    post([this, format, maxBytes, timeoutMs, transfer] { m_state->read(format, maxBytes, timeoutMs, transfer); });
    return transfer;
}

std::shared_ptr<std::atomic<bool>> WaylandSeatConnection::offer(const QList<QPair<QString, QByteArray>> &formats)
{
    auto confirmed = std::make_shared<std::atomic<bool>>(false);
    post([this, formats, confirmed] { m_state->offer(formats, confirmed); });
    return confirmed;
}

void WaylandSeatConnection::post(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(work));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void WaylandSeatConnection::run()
{
    // A reader that closes its pipe early gives EPIPE here, not a signal.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    State &state = *m_state;
    state.registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(state.registry, &registryListener, &state);
    state.startSetupRound();

    bool failed = false;
    std::vector<pollfd> polled;
    while (!m_stop.load() && !failed) {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                failed = true;
                break;
            }
        }
        if (failed)
            break;
        wl_display_flush(m_display);

        polled.clear();
        polled.push_back({wl_display_get_fd(m_display), POLLIN, 0});
        polled.push_back({m_wake, POLLIN, 0});
        const size_t firstReading = polled.size();
        qint64 nearest = nowMs() + 1000;
        for (const State::Reading &reading : state.readings) {
            polled.push_back({reading.fd, POLLIN, 0});
            nearest = std::min(nearest, reading.deadline);
        }
        const size_t firstWriting = polled.size();
        for (const State::Writing &writing : state.writings) {
            polled.push_back({writing.fd, POLLOUT, 0});
            nearest = std::min(nearest, writing.deadline);
        }
        const int timeout = int(std::clamp<qint64>(nearest - nowMs(), 0, 1000));
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
            wl_display_cancel_read(m_display);
            failed = true;
            break;
        }
        if (polled[0].revents & POLLIN) {
            if (wl_display_read_events(m_display) < 0)
                failed = true;
        } else {
            wl_display_cancel_read(m_display);
            if (polled[0].revents & (POLLERR | POLLHUP))
                failed = true;
        }
        state.serveReadings(polled, firstReading);
        state.serveWritings(polled, firstWriting);
        if (!failed && wl_display_dispatch_pending(m_display) < 0)
            failed = true;

        uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = ::read(m_wake, &count, sizeof count);
        std::vector<std::function<void()>> posted;
        {
            const std::lock_guard lock(m_mutex);
            posted.swap(m_posted);
        }
        for (const auto &work : posted)
            work();
        state.expire(nowMs());
    }
    if (failed) {
        m_dataControl.store(false);
        m_connected.store(false);
        const std::lock_guard lock(m_mutex);
        m_formats.clear();
    }
    state.teardown();
    wl_display_flush(m_display);
    m_ready.store(true);
}
