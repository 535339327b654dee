// Runs an undo step when a scope is left, unless the work was completed and the guard dismissed.
#pragma once

#include <utility>

template <typename Action>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Action action) : m_action(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard()
    {
        if (m_bArmed)
            m_action();
    }

    void Dismiss() { m_bArmed = false; }

private:
    Action m_action;
    bool m_bArmed = true;
};
