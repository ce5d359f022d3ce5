// The one door of every action a user (or the system) starts in the window: it
// decides when an action runs and whether it may still run then. An action runs
// at once when no engine call is under way, no voltage message awaits its
// answer and nothing waits before it; else it is held, and the held actions run
// one after the other, in the order they came, once the call has returned. Each
// action says what it needs, and the need is checked when its turn comes, not
// when it was clicked: the state may have moved on (a run started by the action
// before it). Once the program is ending nothing held runs.
#pragma once

#include <deque>
#include <functional>

#include "engine/engine.h"

namespace tessaly {

enum class Need {
    always,           // the close and Test Vpp: they answer a busy engine themselves
    no_operation,     // the editor: Test Vpp leaves the buffers alone
    nothing_running,  // everything the lock covers, and the labels that change what a run uses
};

class ActionGate {
public:
    struct Hooks {
        // Calls run_held soon from the event loop, never inside the current call.
        std::function<void()> post;
        // Tells the user that an action was refused.
        std::function<void()> refuse;
    };

    ActionGate(Engine& engine, Hooks hooks);

    // Runs the action now or holds it for its turn; once ending, drops it.
    void take(Need need, std::function<void()> action);
    // The end: ahead of every held action and of any question or dialog one of
    // them stands; it waits only for the engine call under way. A second end
    // taken before the first ran is dropped (the first one decides).
    void take_end(std::function<void()> end);
    // May an action that needs this run at this moment? When not, it is refused
    // and the user told (an action already under way asks this again after a yield).
    bool allows(Need need);

    // The outermost engine call has returned, or a voltage answer has come.
    void engine_free();
    // The held actions' turn (the end's first).
    void run_held();

    // The program is ending: what is held is dropped, nothing taken runs.
    void close_down();
    bool ending() const { return ending_; }
    // Actions wait for their turn: the engine takes no further byte until they have run.
    bool holds_bytes() const;

private:
    struct Held {
        Need need;
        std::function<void()> action;
    };
    bool may_start() const;
    void drain();
    void run(const Held& held);
    void post();

    Engine& engine_;
    Hooks hooks_;
    std::deque<Held> held_;
    std::function<void()> end_;  // an end that waits for the engine call
    bool posted_ = false;        // run_held is on its way
    bool running_ = false;       // a held action runs (and may stand: a dialog)
    bool ending_ = false;
};

}  // namespace tessaly
