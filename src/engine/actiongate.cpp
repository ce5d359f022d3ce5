#include "engine/actiongate.h"

#include <utility>

namespace tessaly {

ActionGate::ActionGate(Engine& engine, Hooks hooks) : engine_(engine), hooks_(std::move(hooks)) {}

// No engine call is under way and no voltage message awaits its answer: one
// message at a time, so what the user does next waits for that answer.
bool ActionGate::may_start() const { return !engine_.inside() && !engine_.answer_awaited(); }

// In the order they came: an action taken while others wait, or while one
// stands (a question, a dialog), waits behind them.
void ActionGate::take(Need need, std::function<void()> action) {
    if (ending_) return;
    held_.push_back({need, std::move(action)});
    if (may_start() && !running_ && !end_) {
        drain();
        if (engine_.bytes_waiting()) post();  // bytes held behind what ran
        return;
    }
    if (!engine_.inside()) post();
}

void ActionGate::take_end(std::function<void()> end) {
    if (ending_ || end_) return;
    if (!engine_.inside()) {
        end();
        return;
    }
    end_ = std::move(end);
}

bool ActionGate::allows(Need need) {
    if (ending_) return false;
    bool ok = true;
    switch (need) {
    case Need::always: break;
    case Need::no_operation: ok = !engine_.pending(); break;
    case Need::nothing_running: ok = !engine_.busy(); break;
    }
    if (!ok) hooks_.refuse();
    return ok;
}

void ActionGate::run(const Held& held) {
    if (allows(held.need)) held.action();
}

void ActionGate::engine_free() {
    if (!held_.empty() || end_ || engine_.bytes_waiting()) post();
}

void ActionGate::post() {
    if (posted_) return;
    posted_ = true;
    hooks_.post();
}

// One held action after the other: one that stands (a question, a dialog)
// keeps the next until it is answered, as a modal window keeps a click, while
// a run goes on behind it. The end waits for none of them.
void ActionGate::run_held() {
    posted_ = false;
    if (engine_.inside()) return;  // that call's return posts again
    if (end_) {
        std::exchange(end_, nullptr)();
        return;
    }
    if (!running_) drain();
    if (!holds_bytes()) engine_.MSComm1_OnComm({});
}

void ActionGate::drain() {
    running_ = true;
    while (!held_.empty() && may_start() && !ending_) {
        const Held held = std::move(held_.front());
        held_.pop_front();
        run(held);
    }
    running_ = false;
    if (ending_) held_.clear();
}

void ActionGate::close_down() {
    ending_ = true;
    held_.clear();
}

// While a held action runs (and may stand) the bytes go on; while the held
// actions wait for a voltage message's answer, that answer must come in.
bool ActionGate::holds_bytes() const {
    return static_cast<bool>(end_) || (!held_.empty() && !running_ && !engine_.answer_awaited());
}

}  // namespace tessaly
