// The gate every user action passes: when an action runs (at once, or after
// the engine call under way, in order) and whether it still may then.
#include <gtest/gtest.h>

#include "engine/actiongate.h"
#include "fakes.h"

namespace tessaly::testing {
namespace {

// The engine with its fakes and a gate whose posted turn the test runs as the
// event loop would.
struct GateRig : Rig {
    int posts = 0;
    int refusals = 0;
    std::vector<std::string> ran;
    ActionGate gate{engine, {[this] { ++posts; }, [this] { ++refusals; }}};

    GateRig() { host.onfree = [this] { gate.engine_free(); }; }
    std::function<void()> note(std::string what) {
        return [this, what] { ran.push_back(what); };
    }
    // The event loop comes round to the posted turn.
    void loop() {
        for (int k = 0; k < 10 && posts > 0; ++k) {
            posts = 0;
            gate.run_held();
        }
    }
    // A run whose second message is still to come.
    void start_run() {
        lines({"begin", "s01", "end"});
        engine.start(Operation::erase);
    }
    // Runs f inside an engine call: in the yield of a step's message.
    void inside_a_step(std::function<void()> f) {
        link.onyield = [&link = link, f] {
            const std::function<void()> run = f;
            link.onyield = nullptr;  // this closure goes here
            run();
        };
        engine.MSComm1_OnComm(replies());
    }
};

TEST(ActionGate, RunsAtOnceWhenClearElseInOrderAfterTheCall) {
    GateRig rig;
    rig.gate.take(Need::nothing_running, rig.note("now"));
    EXPECT_EQ(rig.ran, (std::vector<std::string>{"now"}));
    rig.start_run();
    rig.inside_a_step([&] {
        rig.gate.take(Need::always, rig.note("first"));
        rig.gate.take(Need::always, rig.note("second"));
        EXPECT_TRUE(rig.gate.holds_bytes());
    });
    EXPECT_EQ(rig.ran.size(), 1u);  // not inside the call
    EXPECT_EQ(rig.posts, 1);        // once it returned, never by polling
    rig.loop();
    EXPECT_EQ(rig.ran, (std::vector<std::string>{"now", "first", "second"}));
    EXPECT_FALSE(rig.gate.holds_bytes());
}

// What each action needs is checked when its turn comes: under a run only
// what needs nothing is let through; with Test Vpp on, the editor too.
TEST(ActionGate, TheNeedIsCheckedWhenTheTurnComes) {
    GateRig rig;
    rig.start_run();
    rig.inside_a_step([&] {
        rig.gate.take(Need::nothing_running, rig.note("blocked"));
        rig.gate.take(Need::no_operation, rig.note("edit"));
        rig.gate.take(Need::always, rig.note("vpp"));
    });
    rig.loop();
    EXPECT_EQ(rig.ran, (std::vector<std::string>{"vpp"}));
    EXPECT_EQ(rig.refusals, 2);

    GateRig idle;
    idle.lines({"begin", "s01", "end"});
    idle.engine.label_vpp_Click();  // Test Vpp on: the buffers stay free
    idle.engine.MSComm1_OnComm(idle.replies());
    idle.gate.take(Need::no_operation, idle.note("edit"));
    idle.gate.take(Need::nothing_running, idle.note("open"));
    EXPECT_EQ(idle.ran, (std::vector<std::string>{"edit"}));
    EXPECT_EQ(idle.refusals, 1);
}

// Test Vpp's voltages-off awaits its answer: one message at a time, so what
// the user does waits for that answer, and runs then.
TEST(ActionGate, ActionsWaitForTheVoltagesOffsAnswer) {
    GateRig rig;
    rig.engine.label_vpp_Click();
    rig.engine.MSComm1_OnComm(rig.replies());
    rig.engine.label_vpp_Click();
    ASSERT_TRUE(rig.engine.answer_awaited());
    rig.gate.take(Need::nothing_running, rig.note("program"));
    rig.loop();
    EXPECT_TRUE(rig.ran.empty());
    EXPECT_FALSE(rig.gate.holds_bytes());  // the answer must come in
    rig.engine.MSComm1_OnComm(rig.replies());
    rig.loop();
    EXPECT_EQ(rig.ran, (std::vector<std::string>{"program"}));
}

// The end goes ahead of everything held; once the program is ending nothing
// held runs and nothing taken runs, and a second end is dropped.
TEST(ActionGate, TheEndGoesFirstAndNothingRunsAfterIt) {
    GateRig rig;
    rig.start_run();
    rig.inside_a_step([&] {
        rig.gate.take(Need::always, rig.note("vpp"));
        rig.gate.take_end([&] {
            rig.ran.push_back("end");
            rig.gate.close_down();
        });
        rig.gate.take_end(rig.note("second end"));
    });
    rig.loop();
    rig.gate.take(Need::always, rig.note("late"));
    rig.loop();
    EXPECT_EQ(rig.ran, (std::vector<std::string>{"end"}));
    EXPECT_EQ(rig.refusals, 0);  // dropped, not refused
    EXPECT_TRUE(rig.gate.ending());
}

// A held action that stands (a dialog) keeps the next until it returns, but
// not the end: that runs inside it, at once.
TEST(ActionGate, AStandingActionKeepsTheNextButNotTheEnd) {
    GateRig rig;
    rig.gate.take(Need::always, [&] {
        rig.gate.take(Need::always, rig.note("behind the dialog"));
        EXPECT_TRUE(rig.ran.empty());
        rig.gate.take_end(rig.note("end"));
        EXPECT_EQ(rig.ran, (std::vector<std::string>{"end"}));
        rig.gate.close_down();
    });
    rig.loop();
    EXPECT_EQ(rig.ran, (std::vector<std::string>{"end"}));
}

}  // namespace
}  // namespace tessaly::testing
