#include "app/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QThread>
#include <QTime>

#include <iostream>

#include "app/options.h"
#include "devices/crlf.h"
#include "devices/hextext.h"
#include "dialogs/form05.h"
#include "dialogs/form34.h"
#include "platform/comports.h"
#include "themes/paint.h"
#include "ui/activation.h"
#include "ui/kit.h"
#include "view/bufferview.h"
#include "view/celleditor.h"
#include "view/gridfocus.h"

namespace tessaly {
namespace {

constexpr int client_width = 6195;
constexpr int client_height = 6435;
const char* const open_tip = "Click to open HEX file!";
// An operation sets the status line for every address; more than one repaint
// a frame cannot be seen and would cost more than the messages themselves.
constexpr int status_frame_ms = 40;
// How long the end waits for the programmer to answer the voltages-off
// message: a slow programmer's reply, and not so long that a silent one keeps
// the window.
constexpr int close_wait_ms = 2000;
// A refusal's busy text stands this long before a progress text covers it.
constexpr int busy_hold_ms = 1000;

}  // namespace

const std::array<ControlRow, 8> form1_labels = {{
    {"Label7", "Loaded HEX File", open_tip, 60, 60, 1755, 255},
    {"label_vpp", "Test Vpp",
     "Click to turn ON/OFF Vpp (and Vdd) voltages for the purpose of adjusting Vpp voltage!",
     5160, 60, 975, 255},
    {"label_hex", nullptr, open_tip, 60, 360, 6075, 255},
    {"Label1", "Microcontroller Model", model_change_tip, 60, 1140, 2055, 255},
    {"Label3", "FLASH Memory", nullptr, 60, 1800, 1575, 255},
    {"Label4", "EEPROM Memory", nullptr, 60, 3960, 1575, 255},
    {"Label5", "Status", nullptr, 4380, 5820, 1755, 255},
    {"label_status", nullptr, nullptr, 60, 6120, 6075, 255},
}};

const std::array<OperationControl, 5> form1_operations = {{
    {Operation::program, {"Command1", "Program All", nullptr, 60, 720, 1155, 315}},
    {Operation::read, {"Command2", "Read All", nullptr, 1260, 720, 1095, 315}},
    {Operation::erase, {"Command3", "Erase All", nullptr, 2400, 720, 1095, 315}},
    {Operation::blank, {"Command4", "Blank Check", nullptr, 3540, 720, 1155, 315}},
    {Operation::verify, {"Command5", "Verify", nullptr, 4740, 720, 1095, 315}},
}};

Form1::Form1(const DeviceList& devicelist, AppInfo& appinfo, const std::string& configfolder)
    : devicelist_(devicelist),
      appinfo_(appinfo),
      settings_(configfolder),
      serial_(ports_file_lookup(configfolder)),
      link_(serial_),
      engine_(link_, *this, curdevice_, chipimage_),
      gate_(engine_, {[this] { QMetaObject::invokeMethod(this, [this] { gate_.run_held(); },
                                                         Qt::QueuedConnection); },
                      [this] { set_status(busy_text); }}),
      ports_(serial_, settings_, [this](const std::string& t) { set_status(t); }),
      boxes_(appinfo_, theme_),
      reply_timer_([this] { engine_.reply_timeout(); }) {
    setWindowTitle(QString::fromStdString(appinfo_.title));
    auto* form = new QWidget(this);
    form->setFixedSize(to_px(client_width), to_px(client_height));
    setCentralWidget(form);
    build_labels(form);
    build_buttons(form);
    view_ = new BufferView(form, curdevice_, chipimage_);
    // Edits wait only for an operation, which reads or writes the buffers;
    // Test Vpp leaves them alone. A pending operation is always busy.
    editor_ = new CellEditor(form, *view_, curdevice_, chipimage_,
                             {[this] { return !gate_.allows(Need::no_operation); },
                              [this] { label_hex->clear(); },
                              [this](std::function<void()> action) {
                                  gate(Need::no_operation, std::move(action));
                              }});
    focus_ = new GridFocus(form, *view_, *editor_);
    // Label1_Click, label_ime_Click and label_info_Click: the model change.
    for (QLabel* l : {Label1, view_->label_ime, view_->label_info}) {
        clickable(l, Need::nothing_running, [this] { menumodel_Click(); });
    }
    build_menus();
    setFont(box_font());
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    busy_hold_.setSingleShot(true);
    busy_hold_.setInterval(busy_hold_ms);
    connect(&busy_hold_, &QTimer::timeout, this, [this] {
        if (!after_busy_) return;
        const std::string text = *after_busy_;
        set_status(text);
    });
    status_frame_.setInterval(status_frame_ms);
    connect(&status_frame_, &QTimer::timeout, this, [this] {
        label_status->setUpdatesEnabled(true);
        label_status->repaint();
    });
    connect(&serial_, &SerialControl::OnComm, this, &Form1::MSComm1_OnComm);
    connect(&serial_, &SerialControl::port_lost, this, &Form1::MSComm1_port_lost);
    connect(&end_signals_, &EndSignals::received, this, &Form1::end_on_signal);
    new ActivationWatcher(this, [this] { Form_Activate(); }, [this] { Form_Deactivate(); });
    settings_.on_set_aside([this](const std::string& bad) { settings_set_aside(bad); });
    settings_.on_not_stored([this](const std::string& why) { settings_not_stored(why); });
    file_chooser = [this](const FileRequest& r) {
        const QString filter = QString::fromStdString(r.filters.empty() ? "" : r.filters[0]) +
                               (r.filters.size() > 1 ? ";;" + QString::fromStdString(r.filters[1]) : "");
        const QString title = QString::fromStdString(r.title);
        const QString dir = QString::fromStdString(r.initdir);
        const QString name = r.kind == FileDialogKind::open
            ? QFileDialog::getOpenFileName(this, title, dir, filter)
            : QFileDialog::getSaveFileName(this, title, dir, filter, nullptr,
                                           QFileDialog::DontConfirmOverwrite);
        return name.toStdString();
    };
}

Form1::~Form1() = default;

// A label that runs a function when clicked; the lock leaves these live.
void Form1::clickable(QLabel* label, Need need, std::function<void()> onclick) {
    new ClickWatcher(label, [this, need, onclick = std::move(onclick)] { gate(need, onclick); });
}

void Form1::build_labels(QWidget* form) {
    QLabel** labels[] = {&Label7, &label_vpp, &label_hex, &Label1, &Label3, &Label4, &Label5,
                         &label_status};
    for (std::size_t i = 0; i < form1_labels.size(); ++i) {
        *labels[i] = make_label(form, form1_labels[i], box_font());
    }
    label_vpp->setAlignment(Qt::AlignCenter);
    // Its size never follows its text: otherwise every new status text asks
    // the form for a layout pass, once for every address of an operation.
    label_status->setFixedSize(label_status->size());
    clickable(Label7, Need::nothing_running, [this] { open_from_label(); });
    clickable(label_hex, Need::nothing_running, [this] { open_from_label(); });
    // The engine answers a click while an operation runs (busy) or Test Vpp is on (off).
    clickable(label_vpp, Need::always, [this] { label_vpp_Click(); });
}

void Form1::build_buttons(QWidget* form) {
    for (std::size_t i = 0; i < Command.size(); ++i) {
        const OperationControl& c = form1_operations[i];
        Command[i] = make_button(form, c.button);
        connect(Command[i], &QPushButton::clicked, this, [this, op = c.op] { run_operation(op); });
    }
    for (std::size_t i = 1; i < Command.size(); ++i) setTabOrder(Command[i - 1], Command[i]);
}

void Form1::build_menus() {
    QMenuBar* bar = menuBar();
    // Every item is reachable only while the lock is off, and needs that when its turn comes.
    auto item = [this](QMenu* menu, const QString& caption, std::function<void()> run) {
        QAction* a = menu->addAction(caption);
        connect(a, &QAction::triggered, this,
                [this, run = std::move(run)] { gate(Need::nothing_running, run); });
    };
    menu1 = bar->addMenu(QStringLiteral("&File"));
    item(menu1, QStringLiteral("&Clear Buffer"), [this] { menuclear_Click(); });
    item(menu1, QStringLiteral("&Open HEX File"), [this] {
        FileFlowContext ctx = file_context();
        menuopen_Click(ctx);
    });
    item(menu1, QStringLiteral("&Save Buffer As"), [this] {
        FileFlowContext ctx = file_context();
        menusave_Click(ctx);
    });
    menu3 = bar->addMenu(QStringLiteral("&Tools"));
    for (const OperationControl& c : form1_operations) {
        item(menu3, QStringLiteral("&") + QString::fromUtf8(c.button.caption),
             [this, op = c.op] { engine_.start(op); });  // the item passes the gate
    }
    menu4 = bar->addMenu(QStringLiteral("&Options"));
    item(menu4, QStringLiteral("Change Microcontroller Model"), [this] { menumodel_Click(); });
    item(menu4, QStringLiteral("Change Serial Port Number"), [this] {
        ports_.menuport_Click([this](auto& p, auto& d) { return inputbox(p, d); },
                              [this](auto& t, int k) { return show_msgbox(t, k); });
    });
    item(menu4, QStringLiteral("Change Baud Rate"), [this] {
        ports_.menubaud_Click([this](auto& p, auto& d) { return inputbox(p, d); },
                              [this](auto& t, int k) { return show_msgbox(t, k); });
    });
    item(menu4, QStringLiteral("Change Default Programming Time"), [this] { menuprogtime_Click(); });
    item(menu4, QStringLiteral("Change Color Theme"), [this] { menucolors_Click(); });
    menu5 = bar->addMenu(QStringLiteral("Help"));
    item(menu5, QStringLiteral("Serial Port Pinout"), [this] { menuportinfo_Click(); });
    item(menu5, QStringLiteral("About Tessaly"), [this] { menuabout_Click(); });
}

void Form1::Form_Load() {
    load_theme(settings_, theme_);
    settheme();
    show();
    appinfo_.lastpath = settings_.reg_getstring(set_lastpath, appinfo_.apppath);
    select_stored_model();
    if (ended_) return;
    menuclear_Click();
    engine_.reset();
    ports_.scanports();
    ports_.openport();
    started_ = true;
    tell_settings_notices();
}

void Form1::settings_set_aside(const std::string& badpath) {
    settings_notice(std::string("The settings file could not be read:") + crlf + settings_.file_path() +
                    crlf + "It was kept as " + badpath + " and the default settings are used.");
}

// Only the first failed write of a run is told: one box says it for all.
void Form1::settings_not_stored(const std::string& why) {
    if (notstored_told_) return;
    notstored_told_ = true;
    settings_notice(std::string("The settings could not be stored:") + crlf + why + crlf +
                    "Changes to the settings hold until Tessaly ends, but are not kept after it.");
}

// Told once the window stands, from the event loop, never in the middle of a
// settings write.
void Form1::settings_notice(std::string text) {
    settings_notices_.push_back(std::move(text));
    if (started_) QTimer::singleShot(0, this, [this] { tell_settings_notices(); });
}

void Form1::tell_settings_notices() {
    std::vector<std::string> texts;
    texts.swap(settings_notices_);
    for (const std::string& text : texts) show_msgbox(text, box_error);
}

// The stored model, or model 1 (written back) when the number names none.
// A model the program cannot use is passed over for the first one it can.
void Form1::select_stored_model() {
    const std::int32_t index = stored_model(settings_, devicelist_.devcount);
    std::string fault = select_device(devicelist_, index, curdevice_);
    for (std::int32_t i = 1; !fault.empty() && i <= devicelist_.devcount; ++i) {
        if (select_device(devicelist_, i, curdevice_).empty()) {
            show_msgbox(fault, box_error);
            fault.clear();
        }
    }
    if (!fault.empty()) {
        show_msgbox(fault + crlf + "No model of the device list can be used.", box_error);
        end_program();
    }
}

void Form1::settheme() {
    paint_theme(theme_, {
        {centralWidget(), &Theme::th_form_back},
        {Label3, &Theme::th_memory_back, &Theme::th_memory_fore},
        {Label4, &Theme::th_memory_back, &Theme::th_memory_fore},
        {Label1, &Theme::th_model_back, &Theme::th_model_fore},
        {Label5, &Theme::th_name_back, &Theme::th_name_fore},
        {Label7, &Theme::th_action_back, &Theme::th_action_fore},
        {label_vpp, &Theme::th_action_back, &Theme::th_action_fore},
        {label_hex, &Theme::th_value_back, &Theme::th_value_fore},
        {label_status, &Theme::th_value_back, &Theme::th_value_fore},
    });
    view_->settheme(theme_);
}

void Form1::enable() {
    status_frame_.stop();
    label_status->setUpdatesEnabled(true);
    for (QMenu* m : {menu1, menu3, menu4, menu5}) m->menuAction()->setEnabled(true);
    for (QPushButton* b : Command) b->setEnabled(true);
    yield();
}

void Form1::disable() {
    status_frame_.start();
    for (QMenu* m : {menu1, menu3, menu4, menu5}) m->menuAction()->setEnabled(false);
    for (QPushButton* b : Command) b->setEnabled(false);
    yield();
}

void Form1::updatedisplay() { view_->updatedisplay(); }

void Form1::menuclear_Click() {
    disable();
    blank_buffers(curdevice_, chipimage_);
    view_->scroll_to_start();
    updatedisplay();
    label_hex->clear();
    label_status->clear();
    enable();
    view_->set_scroll_ranges();
    view_->focus_scrollbars();
}

void Form1::menumodel_Click() {
    if (!gate_.allows(Need::nothing_running)) return;
    Form5 list(devicelist_, curdevice_, settings_, theme_, boxes_.msgbox());
    // Only Select goes on to blank buffers: Cancel must not lose what a Read
    // All or a loaded file left in them.
    if (list.exec() == QDialog::Accepted) menuclear_Click();
}

void Form1::menuprogtime_Click() {
    change_progtime(curdevice_, [this](auto& p, auto& d) { return inputbox(p, d); },
                    [this](auto& t, int k) { return show_msgbox(t, k); });
}

void Form1::menucolors_Click() {
    Form34 list(settings_, theme_, [this] { settheme(); });
    list.exec();
}

void Form1::menuportinfo_Click() { show_msgbox(pinout_text(), box_plain); }

void Form1::menuabout_Click() { show_msgbox(about_text(appinfo_.title), box_plain); }

// The buttons pass the gate as the Tools items do.
void Form1::run_operation(Operation op) {
    gate(Need::nothing_running, [this, op] { engine_.start(op); });
}

void Form1::engine_free() { gate_.engine_free(); }

bool Form1::actions_held() { return gate_.holds_bytes(); }

// A close is an action like any other: it waits for its turn, and one close
// at a time asks. The window goes only once the end has run.
void Form1::closeEvent(QCloseEvent* event) {
    if (!ended_ && !close_taken_) {
        close_taken_ = true;
        in_close_event_ = true;
        gate(Need::always, [this] { take_close(); });
        in_close_event_ = false;
    }
    if (ended_) {
        event->accept();
    } else {
        event->ignore();
    }
}

// Closing while an operation runs asks first; No lets it go on.
void Form1::take_close() {
    const bool go = !engine_.pending() || ask_to_stop();
    close_taken_ = false;
    if (!go || gate_.ending()) return;
    end(EndWay::close);
    if (!in_close_event_) close();
}

// The question is withdrawn when the run ends while it stands: there is
// nothing left to stop, and the window stays.
bool Form1::ask_to_stop() {
    return boxes_.show_msgbox(std::string("An operation is running.") + crlf +
                                  "Stop it, switch the chip's voltages off and close Tessaly?",
                              box_yesno, [this] { return !engine_.pending() || signal_ != 0; }) ==
           answer_yes;
}

// The one end of the program, whichever way it comes: nothing held runs any
// more, a run or Test Vpp stops at once, the voltages-off goes out (after the
// reply owed), its answer is awaited for a bounded time, and the user hears
// when it did not come. A signal that comes meanwhile decides the exit.
void Form1::end(EndWay way) {
    if (gate_.ending()) return;
    gate_.close_down();
    if (engine_.shut_down()) {
        wait_for_voltages_off();
        if (!engine_.voltages_off_heard()) tell_voltages_may_be_on();
    }
    ended_ = true;
    if (signal_ != 0) {
        exit_by_signal(signal_);
    } else if (way == EndWay::device_data) {
        hide();
        quit();
    }
}

// Until the answer has come, or the reply owed and the voltages-off's answer
// have had their time; replies already in count.
void Form1::wait_for_voltages_off() {
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer off_out;  // since the voltages-off went out
    const qint64 bound = engine_.reply_timeout_ms() + close_wait_ms;
    QTimer tick;
    tick.start(5);  // wakes the loop while nothing arrives
    for (;;) {
        engine_.MSComm1_OnComm({});
        if (engine_.shut_down_answered() || waited.elapsed() >= bound) return;
        if (engine_.voltages_off_sent() && !off_out.isValid()) off_out.start();
        if (off_out.isValid() && off_out.elapsed() >= close_wait_ms) return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    }
}

// Before the window goes, or on standard error once a signal has come (no
// box may keep a signalled program) or the window is gone.
void Form1::tell_voltages_may_be_on() {
    const std::string text = voltages_may_be_on_text(programmer_silent_on_off);
    if (!isVisible()) {
        tell_on_stderr(text);
        return;
    }
    show_msgbox(text, box_error);
}

// One line on standard error, for when no box can say it.
void Form1::tell_on_stderr(std::string text) {
    for (std::size_t at = text.find(crlf); at != std::string::npos; at = text.find(crlf)) {
        text.replace(at, 2, " ");
    }
    std::cerr << "tessaly: " << text << std::endl;
}

int Form1::after_event_loop(int status) {
    if (!gate_.ending()) end(EndWay::loop_ended);
    return status;
}

// A signal ends the program as a close answered Yes would: a run stops without
// a box and the voltages go off first. With nothing running it ends at once.
// It goes ahead of every held action and of any question they stand, and
// waits only for the engine call under way.
void Form1::end_on_signal(int signo) {
    if (signal_ != 0) return;
    signal_ = signo;
    if (gate_.ending()) return;  // the end under way exits by the signal
    gate_.take_end([this] { end(EndWay::signal); });
}

void Form1::open_from_label() {
    FileFlowContext ctx = file_context();
    menuopen_Click(ctx);
}

void Form1::Form_Activate() { wheel_hook(*this, *this, settings_); }

void Form1::Form_Deactivate() {
    if (wheelstate().wheel_window == this) wheel_unhook();
}

void Form1::MouseWheel(std::int32_t, std::int32_t rotation, std::int32_t, std::int32_t) {
    focus_->MouseWheel(rotation);
}

void Form1::label_vpp_Click() { engine_.label_vpp_Click(); }

void Form1::MSComm1_OnComm() {
    link_.events_ran();
    const std::vector<std::uint8_t> bytes = serial_.Input();
    engine_.MSComm1_OnComm(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Form1::MSComm1_port_lost(const QString& why) {
    ports_.port_lost();
    engine_.port_lost(why.toStdString());
}

FileFlowContext Form1::file_context() {
    return FileFlowContext{curdevice_, chipimage_, appinfo_.lastpath, appinfo_.wordsloaded, settings_, *this};
}

std::string Form1::inputbox(const std::string& prompt, const std::string& def) {
    return boxes_.show_inputbox(prompt, def);
}

// The text is always the latest; while the interface is locked its repaint
// waits for the next frame.
void Form1::set_status(const std::string& text) {
    after_busy_.reset();
    if (text == busy_text) {
        busy_hold_.start();
    } else {
        busy_hold_.stop();
    }
    label_status->setText(QString::fromStdString(text));
    if (status_frame_.isActive()) label_status->setUpdatesEnabled(false);
    if (status_shown) status_shown(text);
}

// A refusal's busy text stays readable a moment before the run's progress
// covers it; any other text shows at once.
void Form1::show_progress(const std::string& text) {
    if (busy_hold_.isActive()) {
        after_busy_ = text;
        return;
    }
    set_status(text);
}

// Paced as the link's yields are: during an operation every reply comes
// through the event loop, so a yield right after one has nothing to let run.
void Form1::yield() { link_.yield(); }

void Form1::sleep_ms(std::int32_t ms) {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

int Form1::show_msgbox(const std::string& text, int kind) {
    // Once a signal has come no box may open or keep the program: the engine
    // call it stands in must return so that the voltages can go off. What it
    // had to say (that the voltages may be on, say) goes to standard error.
    const int answer =
        signal_ != 0 ? answer_no : boxes_.show_msgbox(text, kind, [this] { return signal_ != 0; });
    if (signal_ != 0) tell_on_stderr(text);
    return answer;
}

double Form1::clock() { return QTime::currentTime().msecsSinceStartOfDay() / 1000.0; }

// A program that ends for its device data ends once the engine call has
// returned, as every end does.
void Form1::end_program() {
    gate_.take_end([this] { end(EndWay::device_data); });
}

// Before the event loop runs (a start-up that cannot go on) main sees ended()
// instead; an exit asked for then would end every later loop at once.
void Form1::quit() {
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(1);
}

bool Form1::portopen() { return ports_.portstate.portopen; }

std::int32_t Form1::portnumber() { return ports_.portstate.portnumber; }

void Form1::start_reply_timer(std::int32_t ms) { reply_timer_.start(ms); }

void Form1::stop_reply_timer() { reply_timer_.stop(); }

std::string Form1::choose_file(const FileRequest& request) { return file_chooser(request); }

void Form1::set_label_hex(const std::string& text) { label_hex->setText(QString::fromStdString(text)); }

void Form1::set_label_status(const std::string& text) { set_status(text); }

}  // namespace tessaly
