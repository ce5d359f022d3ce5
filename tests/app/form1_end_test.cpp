// The main window against tessaly-sim at the end of the program, and what a
// held action may still do when its turn comes: once the program is ending
// nothing held runs; an action whose need no longer holds is refused; every
// way out switches the voltages off after the reply owed, one message at a
// time, and says so when the programmer did not answer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <csignal>
#include <iostream>
#include <sstream>

#include <unistd.h>

#include "drillkit.h"
#include "qt_app.h"
#include "tempfolder.h"

using namespace tessaly;
using test::choose;
using test::ends_powered_off;
using test::inside_unlocked_call;
using test::last_power_message;
using test::open_example;
using test::SimWindow;
using test::starts;
using test::trace_lines;

namespace {

constexpr int program_all = 0;
constexpr int blank_check = 3;
constexpr int verify = 4;

struct Traced {
    const test::TempFolder dir;
    const QString trace = QString::fromStdString(dir.file("trace.txt"));
};

void default_end_signals() {
    for (int signo : {SIGTERM, SIGHUP, SIGINT}) std::signal(signo, SIG_DFL);
}

void pause(SimWindow& s, bool paused) {
    ::kill(static_cast<pid_t>(s.sim.processId()), paused ? SIGSTOP : SIGCONT);
}

// The programmer never heard a byte of the next message before it had sent
// the whole reply to the last one.
bool one_message_at_a_time(const QString& trace) {
    for (const std::string& line : trace_lines(trace)) {
        if (line.find("rx early") != std::string::npos) return false;
    }
    return true;
}

// Test Vpp on, answered, then off with the programmer paused: its answer is
// awaited, and what the user does meanwhile is held.
void vpp_off_awaiting_its_answer(SimWindow& s) {
    QTest::mouseClick(s.window->label_vpp, Qt::LeftButton);
    ASSERT_TRUE(test::wait_until([&] { return s.window->engine().phase() == Engine::Phase::vpp_on; }, 3000));
    pause(s, true);
    QTest::mouseClick(s.window->label_vpp, Qt::LeftButton);
    ASSERT_TRUE(s.window->engine().answer_awaited());
    ASSERT_TRUE(s.window->menu1->menuAction()->isEnabled());
}

}  // namespace

// A close and a Test Vpp click that both come inside Blank Check's completion:
// the close is taken first, and the click held behind it is dropped, so the
// program does not end with the chip powered.
TEST(Form1End, AClickHeldBehindATakenCloseIsDropped) {
    Traced t;
    SimWindow s({"--trace", t.trace});
    s.click(blank_check);
    ASSERT_TRUE(test::wait_until([&] { return s.window->engine().settling(); }, 10000));
    bool inside = false;
    inside_unlocked_call(s, [&] {
        inside = true;
        s.window->close();
        QTest::mouseClick(s.window->label_vpp, Qt::LeftButton);
    });
    s.window->engine().reply_timeout();  // the quiet time is over: the completion
    ASSERT_TRUE(inside) << "the clicks did not come inside the completion";
    EXPECT_TRUE(test::wait_until([&] { return !s.window->isVisible(); }, 3000));
    test::spin_for(200);
    EXPECT_FALSE(s.window->engine().busy());
    EXPECT_TRUE(ends_powered_off(t.trace)) << last_power_message(t.trace);
}

// Program All and then File > Clear Buffer, both chosen while Test Vpp's
// voltages-off awaits its answer: Program All starts with the answer, and
// Clear Buffer, whose turn comes under the run, is refused with the busy
// text; the run programs the file's words.
TEST(Form1End, AHeldActionMeetsTheRunTheOneBeforeItStarted) {
    SimWindow s;
    const ChipImage loaded = open_example(s);
    vpp_off_awaiting_its_answer(s);
    choose(s, s.window->menu3, "&Program All");
    choose(s, s.window->menu1, "&Clear Buffer");
    EXPECT_FALSE(s.window->engine().pending());  // both held
    pause(s, false);
    EXPECT_TRUE(test::wait_until([&] { return s.status() == busy_text; }, 3000)) << s.status();
    EXPECT_TRUE(test::wait_until([&] { return s.idle(); }, 30000)) << s.status();
    EXPECT_TRUE(starts(s.status(), "Chip programmed. ")) << s.status();
    EXPECT_EQ(s.window->chipimage().flashbuf, loaded.flashbuf);
    EXPECT_TRUE(starts(s.run(verify), "Chip verified. ")) << s.status();
}

// A signal while Test Vpp's voltages-off awaits its answer, with File > Open
// held: the program ends by the signal and the dialog never opens.
TEST(Form1End, ASignalDropsWhatWaitsForTheOffsAnswer) {
    default_end_signals();
    SimWindow s;
    int ended = 0;
    s.window->exit_by_signal = [&](int signo) { ended = signo; };
    vpp_off_awaiting_its_answer(s);
    choose(s, s.window->menu1, "&Open HEX File");
    ::kill(::getpid(), SIGTERM);
    pause(s, false);
    EXPECT_TRUE(test::wait_until([&] { return ended != 0; }, 3000));
    test::spin_for(100);
    EXPECT_TRUE(s.requests.empty()) << "the Open dialog opened in the end";
}

// Every way out switches the voltages off after the reply owed, one message at
// a time, with a programmer slow enough that a message sent too early would
// reach it while it still owes its reply.
TEST(Form1End, EveryWayOutSendsTheOffAfterTheReplyOwed) {
    const struct {
        const char* name;
        bool vpp;        // Test Vpp switched on (and not yet answered) rather than Program All
        bool by_signal;  // SIGTERM rather than a close answered Yes
    } cases[] = {
        {"SIGTERM during Program All", false, true},
        {"a close during Program All", false, false},
        {"SIGTERM with the voltages-on unanswered", true, true},
        {"a close with the voltages-on unanswered", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        default_end_signals();
        Traced t;
        SimWindow s({"--reply-delay-ms", "30", "--trace", t.trace});
        int ended = 0;
        s.window->exit_by_signal = [&](int signo) { ended = signo; };
        test::Answer yes("Yes");
        if (c.vpp) {
            QTest::mouseClick(s.window->label_vpp, Qt::LeftButton);
        } else {
            open_example(s);
            s.click(program_all);
            ASSERT_TRUE(test::wait_until([&] { return starts(s.status(), "F:"); }, 10000)) << s.status();
        }
        if (c.by_signal) {
            ::kill(::getpid(), SIGTERM);
            EXPECT_TRUE(test::wait_until([&] { return ended != 0; }, 3000));
        } else {
            s.window->close();
            EXPECT_TRUE(test::wait_until([&] { return !s.window->isVisible(); }, 3000));
        }
        EXPECT_TRUE(s.window->engine().voltages_off_heard());
        EXPECT_TRUE(ends_powered_off(t.trace)) << last_power_message(t.trace);
        EXPECT_TRUE(one_message_at_a_time(t.trace));
    }
}

// A close with Test Vpp on and the programmer not answering: before the
// window goes the user is told that the voltages may still be on.
TEST(Form1End, AnUnansweredOffIsToldBeforeTheWindowGoes) {
    SimWindow s;
    QTest::mouseClick(s.window->label_vpp, Qt::LeftButton);
    ASSERT_TRUE(test::wait_until([&] { return s.window->engine().phase() == Engine::Phase::vpp_on; }, 3000));
    pause(s, true);
    std::string told;
    bool visible_at_box = false;
    test::Answer ok("OK", [&] {
        for (QLabel* l : QApplication::activeModalWidget()->findChildren<QLabel*>()) {
            told += l->text().toStdString();
        }
        visible_at_box = s.window->isVisible();
    });
    s.window->close();
    pause(s, false);
    EXPECT_FALSE(s.window->isVisible());
    EXPECT_NE(told.find("may still be on"), std::string::npos) << told;
    EXPECT_TRUE(visible_at_box);
}

// A signal under the box of an unknown instruction ends the program as soon as
// the voltages-off's answer is in (it came while the box stood), not after
// the longest wait an unanswered off is given.
TEST(Form1End, ASignalUnderTheUnknownInstructionBoxEndsAtOnce) {
    default_end_signals();
    Traced t;
    SimWindow s({"--trace", t.trace}, test::typo_devices(t.dir));
    int ended = 0;
    QElapsedTimer since;
    qint64 took = -1;
    s.window->exit_by_signal = [&](int signo) {
        ended = signo;
        took = since.elapsed();
    };
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (since.isValid() || QApplication::activeModalWidget() == nullptr) return;
        test::spin_for(50);  // the off's answer comes while the box stands
        since.start();
        ::kill(::getpid(), SIGTERM);
    });
    look.start(10);
    s.click(2);  // Erase All meets the typo
    EXPECT_TRUE(test::wait_until([&] { return ended != 0; }, 5000));
    EXPECT_EQ(ended, SIGTERM);
    EXPECT_LT(took, 200) << "ended " << took << " ms after the signal";
    EXPECT_TRUE(ends_powered_off(t.trace)) << last_power_message(t.trace);
}

// However the event loop ends, the program does not exit with the voltages on.
TEST(Form1End, TheEventLoopEndingSwitchesTheVoltagesOff) {
    Traced t;
    SimWindow s({"--trace", t.trace});
    QTest::mouseClick(s.window->label_vpp, Qt::LeftButton);
    ASSERT_TRUE(test::wait_until([&] { return s.window->engine().phase() == Engine::Phase::vpp_on; }, 3000));
    EXPECT_EQ(s.window->after_event_loop(3), 3);
    EXPECT_TRUE(s.window->engine().voltages_off_heard());
    EXPECT_TRUE(ends_powered_off(t.trace)) << last_power_message(t.trace);
}

// A box that a signal takes away (a lost port's, which says the voltages may
// still be on) still says its piece, on standard error.
TEST(Form1End, WhatASignalsBoxWouldSayGoesToStandardError) {
    default_end_signals();
    SimWindow s;
    int ended = 0;
    s.window->exit_by_signal = [&](int signo) { ended = signo; };
    open_example(s);
    s.click(program_all);
    ASSERT_TRUE(test::wait_until([&] { return starts(s.status(), "F:"); }, 10000)) << s.status();
    std::ostringstream told;
    std::streambuf* const was = std::cerr.rdbuf(told.rdbuf());
    bool sent = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (sent || QApplication::activeModalWidget() == nullptr) return;
        sent = true;
        ::kill(::getpid(), SIGTERM);
    });
    look.start(5);
    s.unplug();
    const bool signalled = test::wait_until([&] { return ended != 0; }, 5000);
    std::cerr.rdbuf(was);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(signalled);
    EXPECT_NE(told.str().find("may still be on"), std::string::npos) << told.str();
}
