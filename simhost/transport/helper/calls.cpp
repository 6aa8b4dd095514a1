#include "simhost/transport/helper/calls.h"

#include <cstdio>
#include <tuple>
#include <type_traits>

#include "simhost/transport/helper/faults.h"

namespace helper {

void setGuards(int panelCount, int soundCount) {
    for (int i = 0; i < guardWords; ++i) {
        panel[panelCount + i] = static_cast<int>(guardValue);
        sound[soundCount + i] = static_cast<int>(guardValue);
    }
}

Handles guardedElapse(const VehicleState& state, int panelCount, int soundCount) {
    const Handles h = plugin.Elapse(state, panel, sound);
    for (int i = 0; i < guardWords; ++i) {
        const bool panelHit = panel[panelCount + i] != static_cast<int>(guardValue);
        if (panelHit || sound[soundCount + i] != static_cast<int>(guardValue)) {
            char text[128];
            std::snprintf(text, sizeof text, "wrote past the %s array: entry %d of an array of %d",
                          panelHit ? "panel" : "sound", (panelHit ? panelCount : soundCount) + i,
                          panelHit ? panelCount : soundCount);
            replyAndEnd(ReplyOverrun, 0, text);
        }
    }
    shared->lastFrame.store(static_cast<std::uint32_t>(InterlockedIncrement(&frame)),
                            std::memory_order_relaxed);
    return h;
}

namespace {

// Elapse from its request, on the helper's arrays: the handles, then the
// entries that the plug-in changed. False when the request is malformed.
bool elapse(const std::int32_t* a, std::uint32_t seq) {
    const std::uint32_t op = OpElapse;
    static int panelBefore[maxPanelWords];
    static int soundBefore[maxSoundWords];
    static std::uint32_t
        answer[elapseReplyWords + entryChangeWords * (maxPanelWords + maxSoundWords)];
    // The arrays stay here from frame to frame, as the host's own
    // do; the host sends them when they are new or it changed them.
    const int panelCount = a[stateWords];
    const int soundCount = a[stateWords + 1];
    if (panelCount < 0 || panelCount > maxPanelWords || soundCount < 0 ||
        soundCount > maxSoundWords) {
        return false;
    }
    if (a[stateWords + 2] != 0) {
        if (!readAll(panel, static_cast<DWORD>(4 * panelCount)) ||
            !readAll(sound, static_cast<DWORD>(4 * soundCount))) {
            return false;
        }
        setGuards(panelCount, soundCount);
    }
    std::memcpy(panelBefore, panel, 4 * static_cast<std::size_t>(panelCount));
    std::memcpy(soundBefore, sound, 4 * static_cast<std::size_t>(soundCount));
    const Handles h = guardedElapse(record<VehicleState>(a), panelCount, soundCount);
    // The handles, then the entries that changed (ElapseReply, then
    // EntryChange pairs), sound entries after the panel's.
    std::uint32_t changed = 0;
    const auto put = [&](int index, int value) {
        const EntryChange entry{static_cast<std::uint32_t>(index), value};
        std::memcpy(&answer[elapseReplyWords + entryChangeWords * changed++], &entry, sizeof entry);
    };
    for (int i = 0; i < panelCount; ++i) {
        if (panel[i] == panelBefore[i]) continue;
        put(i, panel[i]);
    }
    for (int i = 0; i < soundCount; ++i) {
        if (sound[i] == soundBefore[i]) continue;
        put(panelCount + i, sound[i]);
    }
    const ElapseReply head{h.brake, h.power, h.reverser, changed};
    std::memcpy(answer, &head, sizeof head);
    reply(seq, op, ReplyOk, answer,
          static_cast<std::uint32_t>(elapseReplyWords + entryChangeWords * changed));
    return true;
}

// A call from its request's argument words: a record or an integer crosses
// whole, as the DLL takes it. GetPluginVersion is answered, Elapse made on
// the helper's arrays. False when the request is malformed.
template <std::uint32_t op, class Fn>
bool make(Fn fn, const std::int32_t* a, std::uint32_t seq) {
    using Arguments = typename ats::binding::ExportSignature<Fn>::Arguments;
    if constexpr (op == OpElapse) {
        return elapse(a, seq);
    } else if constexpr (op == OpGetPluginVersion) {
        const auto version = static_cast<std::uint32_t>(fn());
        reply(seq, op, ReplyOk, &version, 1);
    } else if constexpr (std::tuple_size_v<Arguments> == 0) {
        fn();
    } else {
        static_assert(std::tuple_size_v<Arguments> == 1 &&
                      argWords(op) * 4 == sizeof(std::tuple_element_t<0, Arguments>));
        fn(record<std::tuple_element_t<0, Arguments>>(a));
    }
    return true;
}

}  // namespace

bool makeCall(std::uint32_t op, std::uint32_t seq, const std::int32_t* args) {
    switch (op) {
#define ATS_MAKE_CALL(name, result, params, args_) \
    case Op##name:                                 \
        return make<Op##name>(plugin.name, args, seq);
        ATS_PLUGIN_EXPORTS(ATS_MAKE_CALL)
#undef ATS_MAKE_CALL
        default:
            return true;
    }
}

}  // namespace helper
