// Seeded random sessions of the main window against a programmer served in
// this process: a user who clicks, types, opens menus, answers every box at
// random and closes the window, a system that sends end signals, a programmer
// that falls silent, answers slowly or is pulled out and plugged back, each
// landing at once, a moment later, inside the next engine call, inside a
// run's completion, in its quiet time or while Test Vpp's voltages-off awaits
// its answer. After every step and at the end of every session the window
// must hold what it promises the user:
//  (a) once the program ends, the chip is unpowered, or the user was told
//      that the voltages may still be on;
//  (b) every success status (and every "did not answer") is true of the chip
//      and the buffers when it shows;
//  (c) while an operation or Test Vpp runs, the menus and buttons are locked,
//      and nothing but the operation changes the buffers;
//  (d) after an end signal no box or dialog opens, and the program ends
//      within 0.2 s of the signal or of the voltages-off answer;
//  (e) every action runs once, or is refused where the user sees it;
//  (f) one message at a time: no byte goes out while a reply is owed;
//  (g) no session hangs.
// A failure prints the seed, the rule and the steps. TESSALY_INTERLEAVE_SEED=N
// replays one seed's steps; TESSALY_INTERLEAVE_SECONDS=S runs fresh seeds
// (from TESSALY_INTERLEAVE_SEED_BASE, else the clock) until S seconds have
// passed, and prints each seed that fails and how long it took to find.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/form1.h"
#include "appfixture.h"
#include "devices/wire.h"
#include "dialogs/form05.h"
#include "dialogs/form07.h"
#include "dialogs/form08.h"
#include "dialogs/form34.h"
#include "liveprogrammer.h"
#include "qt_app.h"
#include "qtloop.h"
#include "simwindow.h"
#include "tempfolder.h"
#include "view/bufferview.h"
#include "view/celleditor.h"
#include "view/gridview.h"

using namespace tessaly;
using test::LiveProgrammer;

namespace {

using Clock = std::chrono::steady_clock;

#ifndef TESSALY_INTERLEAVE_CI_SEEDS
#define TESSALY_INTERLEAVE_CI_SEEDS 26
#endif
#ifndef TESSALY_INTERLEAVE_SLACK_MS
#define TESSALY_INTERLEAVE_SLACK_MS 0
#endif

// How long a signal may take to end the program, past the voltages-off answer.
constexpr int end_ms = 200 + TESSALY_INTERLEAVE_SLACK_MS;
// A close or a signal waits this long for the voltages-off answer.
constexpr int close_wait_ms = 2000;
// Slow programmers: a few tens of milliseconds, a third of a second, and just
// inside the reply time.
constexpr int near_limit_ms = 4850;

long long ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// What the user, the system and the programmer do.
enum class Act {
    program, read, erase, blank, verify,  // the buttons, in their order
    clear, open, save,
    tools_program, tools_read, tools_erase, tools_blank, tools_verify,
    model, port, baud, progtime, theme, pinout, about,
    file_label, hex_label, model_label, vpp_label,
    edit_cell, edit_type, edit_enter, edit_esc,
    close, sigterm, sighup, sigint,
    unplug, plug, pause, resume, slow, quick,
};

const char* const act_names[] = {
    "Program All", "Read All", "Erase All", "Blank Check", "Verify",
    "File>Clear Buffer", "File>Open HEX File", "File>Save Buffer As",
    "Tools>Program All", "Tools>Read All", "Tools>Erase All", "Tools>Blank Check", "Tools>Verify",
    "Options>Model", "Options>Serial Port", "Options>Baud Rate", "Options>Programming Time",
    "Options>Color Theme", "Help>Pinout", "Help>About",
    "file label click", "file name click", "model label click", "Test Vpp click",
    "right click on a cell", "type hex digits", "Enter", "Esc",
    "close", "SIGTERM", "SIGHUP", "SIGINT",
    "port lost", "port back", "programmer paused", "programmer resumed", "programmer slow",
    "programmer quick",
};

bool by_system(Act a) { return a >= Act::sigterm; }

// Where a step lands.
enum class When { now, later, inside_call, completion, settling, off_awaited };
const char* const when_names[] = {"at once", "later", "inside the next call", "inside a completion",
                                  "in the quiet time", "while the voltages-off awaits its answer"};

struct Step {
    Act act = Act::program;
    When when = When::now;
    int gap_ms = 0;    // after the step before was issued
    int later_ms = 0;  // When::later
    int param = 0;     // the act's own choice (a delay, a cell, digits)
};

std::string describe(const Step& s) {
    std::string text = act_names[static_cast<int>(s.act)];
    if (s.act == Act::slow) text += " " + std::to_string(s.param) + " ms";
    text += std::string(", ") + when_names[static_cast<int>(s.when)];
    if (s.when == When::later) text += " " + std::to_string(s.later_ms) + " ms";
    return text;
}

// The steps a seed gives, the same on every run.
std::vector<Step> make_steps(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    struct Weighted { Act act; int weight; };
    static const Weighted acts[] = {
        {Act::program, 6}, {Act::read, 3}, {Act::erase, 3}, {Act::blank, 5}, {Act::verify, 4},
        {Act::clear, 3}, {Act::open, 3}, {Act::save, 1},
        {Act::tools_program, 2}, {Act::tools_read, 1}, {Act::tools_erase, 1}, {Act::tools_blank, 1},
        {Act::tools_verify, 1},
        {Act::model, 1}, {Act::port, 1}, {Act::baud, 1}, {Act::progtime, 1}, {Act::theme, 1},
        {Act::pinout, 1}, {Act::about, 1},
        {Act::file_label, 3}, {Act::hex_label, 1}, {Act::model_label, 1}, {Act::vpp_label, 12},
        {Act::edit_cell, 2}, {Act::edit_type, 2}, {Act::edit_enter, 2}, {Act::edit_esc, 1},
        {Act::close, 3}, {Act::sigterm, 1}, {Act::sighup, 1}, {Act::sigint, 1},
        {Act::unplug, 1}, {Act::plug, 2}, {Act::pause, 2}, {Act::resume, 3}, {Act::slow, 4},
        {Act::quick, 3},
    };
    int total = 0;
    for (const Weighted& w : acts) total += w.weight;
    std::vector<Step> steps(static_cast<std::size_t>(6 + pick(20)));
    for (Step& s : steps) {
        int r = pick(total);
        for (const Weighted& w : acts) {
            if ((r -= w.weight) < 0) {
                s.act = w.act;
                break;
            }
        }
        const int w = pick(100);
        s.when = w < 35 ? When::now : w < 55 ? When::later : w < 75 ? When::inside_call
               : w < 84 ? When::completion : w < 92 ? When::settling : When::off_awaited;
        s.gap_ms = pick(10) == 0 ? 500 + pick(1500) : pick(300);
        s.later_ms = pick(400);
        s.param = static_cast<int>(rng() % 1000000);
        if (s.act == Act::slow) {
            const int d = pick(20);
            s.param = d < 9 ? 30 : d < 18 ? 300 : d < 19 ? 30 + pick(270) : near_limit_ms;
        }
    }
    return steps;
}

// The small device list with the configuration part of Program All spoiled
// by a typo: the run reaches it with the chip powered.
std::string typo_devices(const test::TempFolder& dir) {
    return test::spoiled_devices(dir, "s02-config1,s08,wprog,end", "s02-config1,s8,wprog,end");
}

bool is_refusal(const std::string& status) {
    return status == busy_text ||
           (status.rfind("Serial port ", 0) == 0 && status.find("COM") == std::string::npos &&
            status.find(" error!") != std::string::npos);
}

bool says_voltages_may_be_on(const std::string& text) {
    return text.find("may still be on") != std::string::npos ||
           text.find("may still hold the Vpp and Vdd voltages on") != std::string::npos;
}

// Standard error into a stream for as long as it stands.
class StderrTo {
public:
    explicit StderrTo(std::ostream& to) : old_(std::cerr.rdbuf(to.rdbuf())) {}
    ~StderrTo() { std::cerr.rdbuf(old_); }
    StderrTo(const StderrTo&) = delete;
    StderrTo& operator=(const StderrTo&) = delete;

private:
    std::streambuf* old_;
};

// What main does once the window's event loop has returned.
void finish_like_main(Form1& w) { (void)w.after_event_loop(0); }

// An action that opens something the user sees: it must open once, or be
// refused in sight.
struct Request {
    std::size_t step;
    std::string kind;  // what it opens or starts
    Clock::time_point landed;
    bool done = false;
    bool refusal_seen = false;
};

std::string request_kind(Act a) {
    switch (a) {
    case Act::program: case Act::read: case Act::erase: case Act::blank: case Act::verify:
    case Act::tools_program: case Act::tools_read: case Act::tools_erase: case Act::tools_blank:
    case Act::tools_verify:
        return "run";
    case Act::open: case Act::file_label: case Act::hex_label: return "open dialog";
    case Act::save: return "save dialog";
    case Act::model: case Act::model_label: return "model list";
    case Act::theme: return "theme list";
    case Act::port: return "port box";
    case Act::baud: return "baud box";
    case Act::progtime: return "time box";
    case Act::pinout: return "pinout box";
    case Act::about: return "about box";
    default: return "";
    }
}

class Session {
public:
    explicit Session(std::uint64_t seed)
        : seed_(seed), steps_(make_steps(seed)), answers_(seed ^ 0x5eed5eed5eedULL), folder_("ilv") {
        for (int signo : {SIGTERM, SIGHUP, SIGINT}) std::signal(signo, SIG_DFL);
        typo_ = seed % 5 == 4;
        const std::string devices = typo_ ? typo_devices(tmp_) : test::small_devices;
        EXPECT_EQ(load_devices(devices, list_), LoadResult::loaded);
        SelectedDevice dev;
        select_device(list_, 3, dev);  // PIC16F628A
        programmer_ = std::make_unique<LiveProgrammer>(dev, folder_.path() + "/com16");
        folder_.map_port(16, programmer_->link_path());
        SettingsStore(folder_.path()).reg_setstring(set_model, "3");
        // A copy of the example of its own: a save may write over it.
        hexfile_ = tmp_.file("blink.hex");
        std::ifstream example(test::example_hex, std::ios::binary);
        std::ofstream(hexfile_, std::ios::binary) << example.rdbuf();
    }

    // The failures, each with its rule; empty when the session held.
    std::vector<std::string> run();
    std::string report() const;

private:
    Form1& w() { return *window_; }
    void fail(const std::string& rule, const std::string& what);
    void issue_next();
    void land(std::size_t index);
    bool may_land(const Step& s) const;
    void perform(std::size_t index);
    void observe();
    void answer_boxes();
    void answer(QWidget* box);
    void status_changed();
    void check_claim(const std::string& status);
    void check_lock();
    void program_ended_by_signal(int signo);
    void drain_and_close();
    void check_end();
    void track(std::size_t step, Act act, bool landed);
    void opened(const std::string& kind, const std::string& what);
    bool attribute(const std::string& kind);
    bool modal_open() const { return QApplication::activeModalWidget() != nullptr || chooser_open_; }
    std::string file_answer();
    // Keys go to the focus, or to the window when nothing has it.
    QWidget* keys_to() const {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr ? focus : window_.get();
    }
    std::string status() const { return window_->label_status->text().toStdString(); }

    const std::uint64_t seed_;
    const std::vector<Step> steps_;
    std::mt19937_64 answers_;
    test::TempFolder tmp_;
    test::ConfigFolder folder_;
    DeviceList list_;
    AppInfo appinfo_;
    bool typo_ = false;
    std::string hexfile_;
    std::unique_ptr<LiveProgrammer> programmer_;
    std::unique_ptr<Form1> window_;

    std::vector<std::string> failures_;
    std::vector<std::string> log_;  // what was issued and what happened, in order
    std::size_t next_ = 0;          // the next step to issue
    std::vector<std::pair<std::size_t, Clock::time_point>> armed_;  // issued, not landed
    QTimer stepper_;
    QTimer watcher_;
    QTimer lander_;
    bool all_issued_ = false;
    bool draining_ = false;
    bool force_yes_ = false;
    bool ended_ = false;   // the program has ended (or would have)
    std::string ended_how_;
    bool chooser_open_ = false;
    bool observing_ = false;
    bool lost_ = false;  // the port was pulled in this session
    Clock::time_point lost_at_{};
    QTimer drainer_;
    int closes_ = 0;
    bool rested_ = false;
    Clock::time_point rest_at_;
    Clock::time_point close_at_;

    // Boxes and dialogs as they open.
    QPointer<QWidget> box_;
    Clock::time_point answer_at_;
    std::vector<std::pair<Clock::time_point, std::string>> opened_;
    Clock::time_point last_warning_{};  // the last box that said the voltages may be on
    std::ostringstream told_;           // what the program wrote on standard error

    // Signals.
    Clock::time_point signal_at_{};
    int signalled_ = 0;
    Clock::time_point exit_at_{};

    // Runs.
    std::string last_status_;
    bool run_seen_ = false;
    std::string run_op_;       // the operation whose "Begin" was seen last
    ChipImage at_begin_;       // the buffers at its start
    std::vector<Request> requests_;
    int runs_ = 0;             // "Begin" statuses seen
    ChipImage last_pass_;      // the buffers when the event loop last woke
    int last_pass_run_ = -1;   // the run pending then, -1 for none
};

void Session::fail(const std::string& rule, const std::string& what) {
    for (const std::string& f : failures_) {
        if (f.rfind(rule, 0) == 0) return;  // one of each rule is enough to tell
    }
    failures_.push_back(rule + " " + what);
    log_.push_back("FAILED " + rule + " " + what);
}

std::string Session::report() const {
    std::ostringstream out;
    out << "seed " << seed_ << (typo_ ? " (typo list)" : "") << ", " << steps_.size() << " steps:\n";
    for (std::size_t i = 0; i < steps_.size(); ++i) out << "  " << i << ": " << describe(steps_[i]) << "\n";
    out << "what happened:\n";
    for (const std::string& l : log_) out << "  " << l << "\n";
    return out.str();
}

std::vector<std::string> Session::run() {
    told_.str("");
    const StderrTo told(told_);
    window_ = std::make_unique<Form1>(list_, appinfo_, folder_.path());
    window_->file_chooser = [this](const FileRequest& r) {
        const bool open = r.kind == FileDialogKind::open;
        opened(open ? "open dialog" : "save dialog", open ? "the Open dialog" : "the Save dialog");
        // A dialog stands a moment, with the event loop running under it.
        chooser_open_ = true;
        QEventLoop standing;
        QTimer::singleShot(static_cast<int>(answers_() % 200), &standing, &QEventLoop::quit);
        standing.exec();
        chooser_open_ = false;
        return file_answer();
    };
    window_->exit_by_signal = [this](int signo) { program_ended_by_signal(signo); };
    // Every status text as it is set, a refusal covered at once by the next
    // held action's text among them.
    window_->status_shown = [this](const std::string& text) {
        if (ended_ || observing_) return;
        status_changed();
        if (is_refusal(text)) {
            for (Request& r : requests_) r.refusal_seen = true;
        }
    };
    window_->Form_Load();
    last_status_ = status();
    log_.push_back("started: " + last_status_);

    // Looked at each time the event loop wakes, the engine's yields among
    // them, before any posted event (a held action) runs; the boxes are
    // answered from a timer.
    const QMetaObject::Connection awake =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                         [this] { observe(); });
    watcher_.setInterval(2);
    QObject::connect(&watcher_, &QTimer::timeout, [this] {
        observe();
        answer_boxes();
    });
    watcher_.start();
    lander_.setInterval(0);
    QObject::connect(&lander_, &QTimer::timeout, [this] {
        for (std::size_t i = 0; i < armed_.size(); ++i) {
            // A moment that does not come in time gives way to the next one
            // the user can reach.
            Step s = steps_[armed_[i].first];
            if (Clock::now() >= armed_[i].second) s.when = When::now;
            if (!may_land(s)) continue;
            const std::size_t index = armed_[i].first;
            armed_.erase(armed_.begin() + static_cast<long>(i));
            if (armed_.empty()) lander_.stop();
            land(index);
            return;  // one a turn: what it did may change what the others wait for
        }
    });
    stepper_.setSingleShot(true);
    QObject::connect(&stepper_, &QTimer::timeout, [this] { issue_next(); });
    stepper_.start(steps_.empty() ? 0 : steps_[0].gap_ms);

    // A session that does not come to an end within its time has hung; one
    // whose event loop has stopped turning is ended from the side.
    const auto started = Clock::now();
    const int limit_s = 120 * (TESSALY_INTERLEAVE_SLACK_MS > 0 ? 3 : 1);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [this] {
        fail("(g)", "the session did not end within its time; status: " + status() + ", phase " +
                        std::to_string(static_cast<int>(w().engine().phase())));
        ended_how_ = "stopped by the watchdog";
        QCoreApplication::exit(99);
    });
    limit.start(limit_s * 1000);
    std::mutex m;
    std::condition_variable cv;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(limit_s + 30), [&] { return over; })) {
            std::cerr << "(g) the session hung with its event loop stopped\n" << report() << std::flush;
            std::abort();
        }
    });

    if (!w().ended()) {
        const int code = QCoreApplication::exec();
        if (ended_how_.empty()) ended_how_ = "the event loop ended with " + std::to_string(code);
    } else {
        ended_how_ = "ended at start";
    }
    {
        std::lock_guard<std::mutex> lock(m);
        over = true;
    }
    cv.notify_all();
    watchdog.join();
    stepper_.stop();
    watcher_.stop();
    lander_.stop();
    drainer_.stop();
    ended_ = true;
    log_.push_back("program ended: " + ended_how_ + " after " +
                   std::to_string(ms_between(started, Clock::now())) + " ms");
    finish_like_main(w());
    check_end();
    QObject::disconnect(awake);
    window_.reset();
    return failures_;
}

void Session::issue_next() {
    if (ended_) return;
    if (next_ >= steps_.size()) {
        all_issued_ = true;
        drain_and_close();
        return;
    }
    const std::size_t index = next_++;
    const auto arm = [this, index] {
        if (ended_) return;
        armed_.emplace_back(index, Clock::now() + std::chrono::seconds(4));
        lander_.start();
    };
    if (steps_[index].when == When::later) {
        QTimer::singleShot(steps_[index].later_ms, window_.get(), arm);
    } else {
        arm();
    }
    if (next_ < steps_.size()) {
        stepper_.start(steps_[next_].gap_ms);
    } else {
        stepper_.start(300);
    }
}

// A user reaches the window only while no box or dialog stands in front of
// it; the system and the programmer need nobody's leave.
bool Session::may_land(const Step& s) const {
    if (ended_) return false;
    if (!by_system(s.act) && modal_open()) return false;
    Engine& e = window_->engine();
    // The wait for the last voltages-off answer takes no input from mouse or
    // keyboard; the window system's close request still comes.
    if (!by_system(s.act) && s.act != Act::close && e.ending()) return false;
    switch (s.when) {
    case When::now:
    case When::later: return true;
    case When::inside_call: return e.inside();
    case When::completion: return e.inside() && e.phase() == Engine::Phase::idle;
    case When::settling: return e.settling() && !e.inside();
    case When::off_awaited: return e.answer_awaited();
    }
    return true;
}

void Session::land(std::size_t index) {
    if (ended_) return;
    const Step& s = steps_[index];
    const Engine& e = w().engine();
    log_.push_back(std::to_string(index) + ": " + describe(s) + " landed (phase " +
                   std::to_string(static_cast<int>(e.phase())) + (e.inside() ? ", inside" : "") +
                   (modal_open() ? ", a box stands" : "") + ")");
    perform(index);
}

std::string Session::file_answer() {
    switch (answers_() % 4) {
    case 0: return "";
    case 1: return tmp_.file("saved.hex");
    default: return hexfile_;
    }
}

void Session::track(std::size_t step, Act act, bool landed) {
    const std::string kind = request_kind(act);
    if (kind.empty()) return;
    if (!landed) {
        log_.push_back("  refused where seen: its menu is locked");
        return;
    }
    requests_.push_back(Request{step, kind, Clock::now()});
}

// What the act does, as the user or the system does it.
void Session::perform(std::size_t index) {
    const Step& s = steps_[index];
    Form1& win = w();
    const auto menu_item = [&](QMenu* menu, int item) {
        // A locked menu does not open.
        const bool open = menu->menuAction()->isEnabled();
        track(index, s.act, open);
        if (open) menu->actions().at(item)->trigger();
    };
    switch (s.act) {
    case Act::program: case Act::read: case Act::erase: case Act::blank: case Act::verify: {
        QPushButton* b = win.Command[static_cast<std::size_t>(s.act)];
        if (!b->isEnabled()) {
            log_.push_back("  refused where seen: the button is locked");
            return;
        }
        track(index, s.act, true);
        b->click();
        return;
    }
    case Act::clear: menu_item(win.menu1, 0); return;
    case Act::open: menu_item(win.menu1, 1); return;
    case Act::save: menu_item(win.menu1, 2); return;
    case Act::tools_program: case Act::tools_read: case Act::tools_erase: case Act::tools_blank:
    case Act::tools_verify:
        menu_item(win.menu3, static_cast<int>(s.act) - static_cast<int>(Act::tools_program));
        return;
    case Act::model: menu_item(win.menu4, 0); return;
    case Act::port: menu_item(win.menu4, 1); return;
    case Act::baud: menu_item(win.menu4, 2); return;
    case Act::progtime: menu_item(win.menu4, 3); return;
    case Act::theme: menu_item(win.menu4, 4); return;
    case Act::pinout: menu_item(win.menu5, 0); return;
    case Act::about: menu_item(win.menu5, 1); return;
    case Act::file_label:
        track(index, s.act, true);
        QTest::mouseClick(win.Label7, Qt::LeftButton);
        return;
    case Act::hex_label:
        track(index, s.act, true);
        QTest::mouseClick(win.label_hex, Qt::LeftButton);
        return;
    case Act::model_label: {
        track(index, s.act, true);
        QLabel* labels[] = {win.Label1, win.view().label_ime, win.view().label_info};
        QTest::mouseClick(labels[s.param % 3], Qt::LeftButton);
        return;
    }
    case Act::vpp_label: QTest::mouseClick(win.label_vpp, Qt::LeftButton); return;
    case Act::edit_cell: {
        const bool flash = s.param % 2 == 0;
        GridView* grid = flash ? win.view().tabla_flash : win.view().tabla_eeprom;
        const int row = s.param / 2 % 8, column = s.param / 16 % 8;
        const int left = flash ? 64 : 48, width = flash ? 40 : 24;
        const QPoint at = grid->cell_origin(0, 0) + QPoint(left + width * column + width / 2, 13 * row + 6);
        QTest::mouseClick(grid, Qt::RightButton, Qt::NoModifier, at);
        return;
    }
    case Act::edit_type: {
        static const char digits[] = "0123456789abcdefABCDEF";
        std::string text;
        for (int n = 1 + s.param % 5, v = s.param; n > 0; --n, v /= 22) text += digits[v % 22];
        QTest::keyClicks(keys_to(), QString::fromStdString(text));
        return;
    }
    case Act::edit_enter: QTest::keyClick(keys_to(), Qt::Key_Return); return;
    case Act::edit_esc: QTest::keyClick(keys_to(), Qt::Key_Escape); return;
    case Act::close: win.close(); return;
    case Act::sigterm: case Act::sighup: case Act::sigint: {
        const int signo = s.act == Act::sigterm ? SIGTERM : s.act == Act::sighup ? SIGHUP : SIGINT;
        if (signalled_ == 0) {
            signalled_ = signo;
            signal_at_ = Clock::now();
        }
        ::kill(::getpid(), signo);
        return;
    }
    case Act::unplug:
        lost_ = true;
        lost_at_ = Clock::now();
        programmer_->unplug();
        return;
    case Act::plug:
        if (!programmer_->plugged()) programmer_->plug();
        return;
    case Act::pause: programmer_->pause(true); return;
    case Act::resume: programmer_->pause(false); return;
    case Act::slow: programmer_->set_reply_delay_ms(s.param); return;
    case Act::quick: programmer_->set_reply_delay_ms(0); return;
    }
}

// A box or dialog has opened: it must be one an action asked for (or one of
// the program's own), and none may open once an end signal has come.
void Session::opened(const std::string& kind, const std::string& what) {
    const auto now = Clock::now();
    opened_.emplace_back(now, what);
    log_.push_back("  opened: " + what.substr(0, 160));
    // The signal reaches the window through its event loop: a box that was
    // already on its way in the same moment is not held against it.
    if (signalled_ != 0 && exit_at_ == Clock::time_point{} &&
        now - signal_at_ > std::chrono::milliseconds(30)) {
        fail("(d)", what.substr(0, 200) + " opened " + std::to_string(ms_between(signal_at_, now)) +
                        " ms after the signal");
    }
    if (kind.empty()) return;
    if (!attribute(kind)) fail("(e)", what + " opened with no action of the user's waiting for it: an action ran twice");
}

// The oldest request of that kind takes the effect; one that a refusal in
// sight may already have answered only when no other waits.
bool Session::attribute(const std::string& kind) {
    for (const bool refused : {false, true}) {
        for (Request& r : requests_) {
            if (!r.done && r.kind == kind && r.refusal_seen == refused) {
                r.done = true;
                return true;
            }
        }
    }
    return false;
}

void Session::observe() {
    if (ended_ || !window_ || observing_) return;
    observing_ = true;
    const std::string now = status();
    if (now != last_status_) status_changed();
    if (is_refusal(now)) {
        for (Request& r : requests_) r.refusal_seen = true;
    }
    check_lock();
    if (programmer_->overlap_count() > 0) {
        fail("(f)", "the PC sent into an owed reply: " + programmer_->overlaps().front());
    }
    last_pass_ = w().chipimage();
    observing_ = false;
}

void Session::answer_boxes() {
    QWidget* box = QApplication::activeModalWidget();
    if (box != box_.data()) {
        box_ = box;
        if (box == nullptr) return;
        std::string kind;
        std::string text = tessaly::testing::BoxGuard::text_of(box);
        if (dynamic_cast<Form5*>(box)) kind = "model list";
        else if (dynamic_cast<Form34*>(box)) kind = "theme list";
        else if (text.find("serial port number") != std::string::npos) kind = "port box";
        else if (text.find("baud rate") != std::string::npos) kind = "baud box";
        else if (text.find("programming time") != std::string::npos) kind = "time box";
        else if (text.find("Serial Port Pinout:") != std::string::npos) kind = "pinout box";
        else if (text.find("Written by the Tessaly contributors.") != std::string::npos) kind = "about box";
        if (says_voltages_may_be_on(text)) last_warning_ = Clock::now();
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        opened(kind, text);
        const int r = static_cast<int>(answers_() % 100);
        answer_at_ = Clock::now() + std::chrono::milliseconds(r < 85 ? r * 2 : 300 + r * 10);
        return;
    }
    if (box != nullptr && Clock::now() >= answer_at_) answer(box);
}

void Session::answer(QWidget* box) {
    const auto coin = [this](int percent) { return static_cast<int>(answers_() % 100) < percent; };
    std::string said;
    if (auto* m = qobject_cast<Form08*>(box)) {
        const bool question = m->Command2->isVisible();
        const bool yes = !question || force_yes_ || coin(50);
        said = question ? (yes ? "Yes" : "No") : "OK";
        (yes ? m->Command1 : m->Command2)->click();
    } else if (auto* input = qobject_cast<Form07*>(box)) {
        const std::string prompt = input->lab_title->text().toStdString();
        static const char* const ports[] = {"16", "16", "16", "16", "COM16", "3", "x", ""};
        static const char* const bauds[] = {"56000", "56000", "9600", "1200", "70000", "q", ""};
        static const char* const times[] = {"10", "5", "30", "12ms", "0.5", "31", "zz", ""};
        const char* typed = prompt.find("port") != std::string::npos ? ports[answers_() % 8]
                          : prompt.find("baud") != std::string::npos ? bauds[answers_() % 7]
                                                                     : times[answers_() % 8];
        input->txt_input->setText(QString::fromUtf8(typed));
        const bool ok = coin(85);
        said = std::string(ok ? "OK with '" : "Cancel over '") + typed + "'";
        (ok ? input->Command1 : input->Command2)->click();
    } else if (auto* models = dynamic_cast<Form5*>(box)) {
        const bool select = coin(50);
        said = select ? "Select" : "Cancel";
        (select ? models->Command1 : models->Command2)->click();
    } else if (auto* themes = dynamic_cast<Form34*>(box)) {
        const bool select = coin(50);
        said = select ? "Select" : "Cancel";
        (select ? themes->Command1 : themes->Command2)->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(box)) {
        said = "rejected";
        dialog->reject();
    }
    log_.push_back("  answered " + said);
    box_ = nullptr;
}

// (c): the lock, and the buffers, while a run or Test Vpp holds the window.
void Session::check_lock() {
    Engine& e = w().engine();
    using P = Engine::Phase;
    const P p = e.phase();
    const bool held = p == P::starting || p == P::running || p == P::settling || p == P::vpp_asking ||
                      p == P::vpp_off_asked || p == P::vpp_on;
    if (held) {
        for (QMenu* m : {w().menu1, w().menu3, w().menu4, w().menu5}) {
            if (m->menuAction()->isEnabled()) {
                fail("(c)", "the menu " + m->title().toStdString() + " is live in phase " +
                                std::to_string(static_cast<int>(p)) + "; status: " + status());
            }
        }
        for (QPushButton* b : w().Command) {
            if (b->isEnabled()) {
                fail("(c)", "the button " + b->text().toStdString() + " is live in phase " +
                                std::to_string(static_cast<int>(p)) + "; status: " + status());
            }
        }
    }
    // Between two wakes of the same run nothing but a Read All may change
    // the buffers.
    const int run = e.pending() && run_seen_ ? runs_ : -1;
    if (run >= 0 && run == last_pass_run_ && run_op_ != "Begin read all.") {
        const ChipImage& now = w().chipimage();
        if (now.flashbuf != last_pass_.flashbuf || now.eeprombuf != last_pass_.eeprombuf ||
            now.conf != last_pass_.conf) {
            fail("(c)", "the buffers changed under '" + run_op_ + "'");
        }
    }
    last_pass_run_ = run;
    if (!e.busy()) run_seen_ = false;
}

void Session::status_changed() {
    if (!window_) return;
    const std::string now = status();
    if (now == last_status_) return;
    last_status_ = now;
    if (now.rfind("F:", 0) != 0 && now.rfind("E:", 0) != 0 && now.rfind("C:", 0) != 0) {
        log_.push_back("  status: " + now);
    }
    if (now.rfind("Begin ", 0) == 0) {
        run_seen_ = true;
        ++runs_;
        run_op_ = now;
        at_begin_ = w().chipimage();
        if (!attribute("run")) fail("(e)", "'" + now + "' with no click waiting for it: an operation ran twice");
    }
    check_claim(now);
}

// (b): what a status says is so.
void Session::check_claim(const std::string& now) {
    const auto claim = [&](const char* head) { return now.rfind(head, 0) == 0; };
    const SelectedDevice& dev = w().curdevice();
    const ChipImage& buffers = w().chipimage();
    if (claim("Chip programmed. ") || claim("Chip read. ") || claim("Chip erased. ") ||
        claim("Chip is blank. ") || claim("Chip verified. ")) {
        const ChipImage chip = programmer_->image();
        const auto same_range = [&](const ChipImage& b, std::int32_t lastflash, std::int32_t lasteeprom) {
            for (std::int32_t a = 0; a <= lastflash; ++a) {
                if ((b.flashbuf[static_cast<std::size_t>(a)] & 0x3FFF) != chip.flashbuf[static_cast<std::size_t>(a)])
                    return "FLASH " + std::to_string(a);
            }
            for (std::int32_t a = 0; a <= lasteeprom; ++a) {
                if ((b.eeprombuf[static_cast<std::size_t>(a)] & 0xFF) != chip.eeprombuf[static_cast<std::size_t>(a)])
                    return "EEPROM " + std::to_string(a);
            }
            if ((b.conf[0] & 0x3FFF) != chip.conf[0]) return std::string("the configuration word");
            return std::string();
        };
        std::string differs;
        if (claim("Chip programmed. ")) {
            // Program All writes up to the last word and byte that are not blank.
            differs = same_range(buffers, last_nonblank_flash(dev, buffers), last_nonblank_eeprom(dev, buffers));
            if (differs.empty() && run_op_ == "Begin program all.") {
                differs = same_range(at_begin_, last_nonblank_flash(dev, at_begin_),
                                     last_nonblank_eeprom(dev, at_begin_));
                if (!differs.empty()) differs += " (of the buffers the run began with)";
            }
        } else if (claim("Chip read. ") || claim("Chip verified. ")) {
            // As the buffers were when the loop last woke, should an action
            // held behind the completion have run before this wake.
            differs = same_range(buffers, dev.flashsize - 1, dev.eepromsize - 1);
            if (!differs.empty() && same_range(last_pass_, dev.flashsize - 1, dev.eepromsize - 1).empty())
                differs.clear();
        } else {
            ChipImage blank;
            blank_buffers(dev, blank);
            differs = same_range(blank, dev.flashsize - 1, dev.eepromsize - 1);
        }
        if (!differs.empty()) fail("(b)", "'" + now + "' but the chip and the buffers differ at " + differs);
    }
    if (now.find("did not answer") != std::string::npos) {
        // The message awaited went out well before the give-up; the one
        // after it, if any, is the stop's voltages-off.
        const auto t = Clock::now();
        const std::vector<LiveProgrammer::Exchange> log = programmer_->exchanges();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (t - it->received < std::chrono::milliseconds(1000)) continue;
            if (it->replied && t - it->answered > std::chrono::milliseconds(30) &&
                it->answered - it->received < std::chrono::milliseconds(4900)) {
                fail("(b)", "'" + now + "' but the programmer answered message " + hex2(it->code) + " after " +
                                std::to_string(ms_between(it->received, it->answered)) + " ms, " +
                                std::to_string(ms_between(it->answered, t)) + " ms before");
            }
            break;
        }
    }
}

// The stand-in for the end by a signal: the process would be gone, so the
// port closes and the event loop ends.
void Session::program_ended_by_signal(int signo) {
    if (exit_at_ != Clock::time_point{}) return;
    exit_at_ = Clock::now();
    log_.push_back("ended by signal " + std::to_string(signo));
    if (signalled_ == 0) {
        fail("(d)", "the program ended by signal " + std::to_string(signo) + " that nobody sent");
    } else {
        // Within a moment of the signal, or of the voltages-off answer it waited for.
        // The voltages-off goes out once the reply owed when the signal came
        // is in (or its reply time has run out): its answer is awaited from then.
        Clock::time_point from = signal_at_;
        Clock::time_point answered{};
        Clock::time_point off_out{};
        bool off_unanswered = false;
        for (const LiveProgrammer::Exchange& x : programmer_->exchanges()) {
            if (x.code != cmd_voltsoff || x.received > exit_at_) continue;
            off_unanswered = !x.replied || x.answered > exit_at_;
            answered = x.replied ? x.answered : Clock::time_point{};
            off_out = x.received;
        }
        if (off_unanswered) {
            from = std::max(signal_at_, off_out) + std::chrono::milliseconds(close_wait_ms);
        } else if (answered > from) {
            from = answered;
        } else if (off_out < signal_at_ && lost_at_ > signal_at_) {
            from = lost_at_;  // lost while the reply owed was awaited: no off could go out
        }
        const long long late = ms_between(from, exit_at_);
        if (late > end_ms) {
            fail("(d)", "the end came " + std::to_string(ms_between(signal_at_, exit_at_)) +
                            " ms after the signal, " + std::to_string(late) + " ms after it was due");
        }
    }
    ended_how_ = "signal " + std::to_string(signo);
    (void)w().MSComm1().PortOpen(false);
    QCoreApplication::exit(128 + signo);
}

// All steps are out: let held actions and runs come to rest, check that
// every action ran or was refused, and close the window as the user would.
// Driven from a timer of the outermost loop's turns: waiting here would keep
// whatever call it landed in from returning.
void Session::drain_and_close() {
    if (ended_ || draining_) return;
    draining_ = true;
    const auto began = Clock::now();
    QObject::connect(&drainer_, &QTimer::timeout, [this, began] {
        if (ended_ || exit_at_ != Clock::time_point{}) return;
        const Engine& e = w().engine();
        const bool rest = !modal_open() && armed_.empty() && !e.inside() &&
                          (e.phase() == Engine::Phase::idle || e.phase() == Engine::Phase::vpp_on);
        if (closes_ == 0) {
            if (rest) {
                if (!rested_) {
                    rested_ = true;
                    rest_at_ = Clock::now();
                }
                if (Clock::now() - rest_at_ < std::chrono::milliseconds(100)) return;
                for (const Request& r : requests_) {
                    if (!r.done && !r.refusal_seen) {
                        fail("(e)", "step " + std::to_string(r.step) + " (" + describe(steps_[r.step]) +
                                        ") neither ran nor was refused where the user sees it");
                    }
                }
            } else {
                rested_ = false;
                // A programmer near the reply time takes minutes for a run.
                if (Clock::now() - began > std::chrono::seconds(3)) programmer_->set_reply_delay_ms(0);
                if (Clock::now() - began < std::chrono::seconds(20)) return;
                fail("(g)", "the window did not come to rest; phase " +
                                std::to_string(static_cast<int>(e.phase())) + ", status: " + status());
            }
        } else if (Clock::now() < close_at_ + std::chrono::seconds(3) || modal_open() || e.inside()) {
            return;
        }
        if (closes_ == 3) {
            log_.push_back("the window would not close");
            QCoreApplication::exit(0);
            return;
        }
        log_.push_back("closing at the end");
        force_yes_ = true;
        ++closes_;
        close_at_ = Clock::now();
        w().close();
    });
    drainer_.start(20);
}

// (a), (f): the program is over. The port closes with the process; what
// the programmer got before that it carries out, unless it is paused.
void Session::check_end() {
    (void)w().MSComm1().PortOpen(false);
    const auto deadline = Clock::now() + std::chrono::milliseconds(near_limit_ms + 1000);
    while (!programmer_->quiet() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // After a signal (or with the window gone) the end tells on standard error.
    if (says_voltages_may_be_on(told_.str())) last_warning_ = Clock::now();
    if (programmer_->powered() && last_warning_ < programmer_->last_power_on()) {
        fail("(a)", "the program ended (" + ended_how_ + ") with the chip powered, and no box said that the "
                    "voltages may be on; the programmer " +
                    (programmer_->plugged() ? "plugged" : "unplugged") + (lost_ ? " (its port was lost before)" : "") +
                    (programmer_->paused() ? ", paused" : ""));
    }
    if (programmer_->overlap_count() > 0) {
        fail("(f)", "the PC sent into an owed reply: " + programmer_->overlaps().front());
    }
}

std::uint64_t env_number(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : otherwise;
}

// One seed; its failures are printed with the steps that gave them.
bool run_seed(std::uint64_t seed, double since_s = -1) {
    Session session(seed);
    const std::vector<std::string> failures = session.run();
    for (const std::string& f : failures) {
        std::cout << "FOUND seed " << seed << " " << f;
        if (since_s >= 0) std::cout << " (after " << since_s << " s)";
        std::cout << "\n";
    }
    if (failures.empty() && std::getenv("TESSALY_INTERLEAVE_VERBOSE") != nullptr) std::cout << session.report();
    if (!failures.empty()) {
        ADD_FAILURE() << "seed " << seed << ": " << failures.front() << "\n"
                      << "replay: TESSALY_INTERLEAVE_SEED=" << seed << "\n"
                      << session.report();
    }
    return failures.empty();
}

}  // namespace

// The fixed seeds of every run of the suite, or one seed to replay, or fresh
// seeds for as long as asked.
TEST(Interleavings, RandomSessionsKeepTheWindowsPromises) {
    if (const char* one = std::getenv("TESSALY_INTERLEAVE_SEED"); one != nullptr && *one != '\0') {
        run_seed(std::strtoull(one, nullptr, 10));
        return;
    }
    const std::uint64_t seconds = env_number("TESSALY_INTERLEAVE_SECONDS", 0);
    if (seconds > 0) {
        const auto start = Clock::now();
        std::uint64_t seed = env_number(
            "TESSALY_INTERLEAVE_SEED_BASE",
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000ULL);
        int runs = 0, failed = 0;
        while (Clock::now() - start < std::chrono::seconds(seconds)) {
            const double since = std::chrono::duration<double>(Clock::now() - start).count();
            failed += run_seed(seed++, since) ? 0 : 1;
            ++runs;
        }
        std::cout << runs << " sessions, " << failed << " failed\n";
        return;
    }
    for (std::uint64_t seed = 1; seed <= TESSALY_INTERLEAVE_CI_SEEDS; ++seed) run_seed(seed);
}
