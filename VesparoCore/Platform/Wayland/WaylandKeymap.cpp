#include "Platform/Wayland/WaylandKeymap.h"

#include <xkbcommon/xkbcommon.h>

namespace {

// XKB numbers keys as the X server did: the evdev code plus 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

bool givesWithoutModifiers(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout, quint32 keysym)
{
    const xkb_layout_index_t layoutsOfKey = xkb_keymap_num_layouts_for_key(keymap, key);
    if (layoutsOfKey == 0)
        return false;
    // A key with fewer layouts than the map wraps round to its first ones.
    const xkb_keysym_t *symbols = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout % layoutsOfKey, 0, &symbols);
    return count == 1 && symbols[0] == keysym;
}

} // namespace

WaylandKeymap::WaylandKeymap(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!m_context)
        return;
    m_keymap = xkb_keymap_new_from_buffer(m_context, text.constData(), size_t(text.size()), XKB_KEYMAP_FORMAT_TEXT_V1,
                                          XKB_KEYMAP_COMPILE_NO_FLAGS);
}

WaylandKeymap::~WaylandKeymap()
{
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

std::optional<int> WaylandKeymap::evdevCodeOf(quint32 keysym) const
{
    if (!m_keymap)
        return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(m_keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
    for (xkb_keycode_t key = std::max(xkb_keymap_min_keycode(m_keymap), kEvdevOffset + 1); key <= last; ++key) {
        bool everywhere = layouts > 0;
        for (xkb_layout_index_t layout = 0; layout < layouts && everywhere; ++layout)
            everywhere = givesWithoutModifiers(m_keymap, key, layout, keysym);
        if (everywhere)
            return int(key - kEvdevOffset);
    }
    return std::nullopt;
}
