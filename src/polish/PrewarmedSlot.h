#pragma once

#include <optional>
#include <utility>

namespace parlane {

// A one-place holder of a warm session and the key it was built for. Taking always empties it: a session
// built for another key is dropped rather than kept. Not locked; its owner serialises access.
template <class Session, class Key>
class PrewarmedSlot {
public:
    struct Held {
        Session session;
        Key key;
    };

    // Holds the pair, releasing whatever was held before.
    void store(Session session, Key key)
    {
        held_.reset();
        held_.emplace(Held{std::move(session), std::move(key)});
    }

    // The held session when it was built for `key`; the slot is empty afterwards either way.
    std::optional<Session> take(const Key& key)
    {
        std::optional<Held> held = std::move(held_);
        held_.reset();
        if (held && held->key == key)
            return std::move(held->session);
        return std::nullopt;
    }

    const std::optional<Held>& held() const { return held_; }

private:
    std::optional<Held> held_;
};

} // namespace parlane
