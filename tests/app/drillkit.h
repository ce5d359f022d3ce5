// What the drills on the real window against tessaly-sim share: the example
// file opened through its label, the simulator's trace of the power messages,
// answering boxes as they show, and landing an action inside the next engine
// call that yields.
#pragma once

#include <QAction>
#include <QDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "simwindow.h"
#include "tempfolder.h"

namespace tessaly::test {

inline bool any_says(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts) {
        if (t.find(part) != std::string::npos) return true;
    }
    return false;
}

// Opens the example HEX file through the file label; the buffers it gives.
inline ChipImage open_example(SimWindow& s) {
    QTest::mouseClick(s.window->Label7, Qt::LeftButton);
    EXPECT_TRUE(starts(s.status(), "Operation completed.")) << s.status();
    return s.window->chipimage();
}

// The simulator's trace as it stands: one line per message and reply.
inline std::vector<std::string> trace_lines(const QString& path) {
    QFile file(path);
    std::vector<std::string> lines;
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& l : file.readAll().split('\n')) lines.push_back(l.toStdString());
    return lines;
}

// The last message that switched the chip's voltages, as the simulator saw it.
inline std::string last_power_message(const QString& path) {
    std::string last;
    for (const std::string& l : trace_lines(path)) {
        if (l.find("power o") != std::string::npos) last = l;
    }
    return last;
}

inline bool powered_on(const QString& trace) {
    return last_power_message(trace).find("power on") != std::string::npos;
}

// The trace is written as the line falls idle: a message that follows the
// voltages-off shows a moment later, so the end is judged once it has settled.
inline bool ends_powered_off(const QString& trace) {
    const auto off = [&] { return last_power_message(trace).find("power off") != std::string::npos; };
    if (!wait_until(off, 3000)) return false;
    spin_for(300);
    return off();
}

// Answers every box that shows a button of this caption with it; seen runs
// first, with the box standing.
class Answer {
public:
    explicit Answer(const QString& caption, std::function<void()> seen = {}) {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this, caption, seen] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            for (QPushButton* b : box->findChildren<QPushButton*>()) {
                if (b->text() == caption && b->isVisible()) {
                    ++given;
                    if (seen) seen();
                    b->click();
                    return;
                }
            }
        });
        poll_.start();
    }
    int given = 0;

private:
    QTimer poll_;
};

// Runs opened each time a box with a button of this caption shows, before it
// waits for an answer: what holds then is what held when the box was asked
// for. A poll that finds the box comes later, and whatever runs behind a
// standing box (the rest of a run) may have moved on by then.
class WhenShown : public QObject {
public:
    WhenShown(const QString& caption, std::function<void()> opened)
        : caption_(caption), opened_(std::move(opened)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~WhenShown() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || event->spontaneous()) return false;
        auto* box = qobject_cast<QDialog*>(watched);
        if (!box) return false;
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
            if (b->text() == caption_) {
                opened_();
                break;
            }
        }
        return false;
    }

private:
    QString caption_;
    std::function<void()> opened_;
};

// Runs action inside the next call that yields: queued, with a pause past
// the yield pacing, so that the call's first yield lets it run.
inline void inside_next_call(SimWindow& s, std::function<void()> action) {
    QTimer::singleShot(0, s.window.get(), std::move(action));
    QThread::msleep(3);
}

// Chooses a menu's item, as a user can: only while the menu is unlocked.
inline void choose(SimWindow& s, QMenu* menu, const char* caption) {
    ASSERT_TRUE(menu->menuAction()->isEnabled()) << "no user can reach a locked menu";
    for (QAction* a : menu->actions()) {
        if (a->text() == QString(caption)) {
            a->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no menu item " << caption;
    (void)s;
}

// Runs action inside the unlock's yield of the next engine call that unlocks
// the window (a completion, Test Vpp's off), where a user's click on a menu
// can land: queued as the menus come back, with a pause past the yield pacing.
inline void inside_unlocked_call(SimWindow& s, std::function<void()> action) {
    QAction* menu = s.window->menu3->menuAction();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(menu, &QAction::changed, [connection, menu, &s, action] {
        if (!menu->isEnabled() || !s.window->engine().inside()) return;
        QObject::disconnect(*connection);
        inside_next_call(s, action);
    });
}

// The small device list with a typo in the erase algorithm of every model:
// Erase All meets an instruction the program does not know.
inline std::string typo_devices(const TempFolder& dir) {
    return spoiled_devices(dir, "erasealgdef 0: begin,s00-3fff,s02-3fff,s09,",
                           "erasealgdef 0: begin,s00-3fff,s02-3fff,s9,");
}

}  // namespace tessaly::test
