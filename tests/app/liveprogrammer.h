// A simulated programmer served from a thread of the test itself, on the far
// end of a pseudo-terminal that a link in the test's folder names: the same
// chip and wire protocol as tessaly-sim, with knobs the test turns while the
// window runs (answer nothing for a while, answer slowly, pull the adapter
// and plug it back) and a record of what the line saw. Every call is safe
// from any thread.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/device.h"
#include "devices/hextext.h"
#include "devices/wire.h"
#include "protocol.h"
#include "ptypair.h"
#include "simchip.h"

namespace tessaly::test {

class LiveProgrammer {
public:
    using Clock = std::chrono::steady_clock;

    // One message as the programmer received it, and when its reply went.
    struct Exchange {
        std::uint8_t code = 0;
        Clock::time_point received;
        Clock::time_point answered{};  // epoch while unanswered
        bool replied = false;
        bool owed = true;  // no reply sent yet, and the line it came on is still there
    };

    // A PC that has waited this long for a reply has given up on it: what it
    // sends after that is no longer a message sent into a reply.
    // The PC's reply time is 5 s from its write; a little less from the
    // programmer's receipt leaves room for the scheduling of both ends.
    static constexpr std::chrono::milliseconds gives_up{4800};

    LiveProgrammer(const SelectedDevice& dev, std::string link)
        : chip_(sim::chip_shape(dev)), wire_(chip_), link_path_(std::move(link)) {
        plug();
        thread_ = std::thread([this] { serve(); });
    }
    ~LiveProgrammer() {
        stop_ = true;
        thread_.join();
    }
    LiveProgrammer(const LiveProgrammer&) = delete;
    LiveProgrammer& operator=(const LiveProgrammer&) = delete;

    const std::string& link_path() const { return link_path_; }

    // Paused, the programmer neither carries out nor answers anything; bytes
    // that come are kept for when it goes on.
    void pause(bool paused) {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
    }
    void set_reply_delay_ms(int ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        delay_ = std::chrono::milliseconds(ms);
    }
    // The adapter pulled: its name goes, then the line. The chip keeps its
    // voltages: the programmer's own supply holds them.
    void unplug() {
        std::lock_guard<std::mutex> lock(mutex_);
        link_.reset();
        pty_.reset();
        framing_.clear();
        for (Exchange& e : log_) e.owed = false;
        ++generation_;
    }
    // Plugged back: a new line under the same name.
    void plug() {
        std::lock_guard<std::mutex> lock(mutex_);
        link_.reset();
        pty_ = std::make_unique<PtyPair>();
        link_ = std::make_unique<DeviceLink>(link_path_, pty_->terminal_path());
        framing_.clear();
        ++generation_;
    }
    bool paused() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paused_;
    }
    bool plugged() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pty_ != nullptr;
    }

    bool powered() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return chip_.powered();
    }
    // When the chip's voltages last went on; epoch if never.
    Clock::time_point last_power_on() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return powered_at_;
    }
    ChipImage image() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return chip_.image();
    }
    std::vector<Exchange> exchanges() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return {log_.begin(), log_.end()};
    }
    // Bytes that came while a reply was still owed and not given up on, one
    // text for each.
    std::vector<std::string> overlaps() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return overlaps_;
    }
    std::size_t overlap_count() const { return overlap_count_; }
    // Messages received and not yet carried out and answered.
    bool quiet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return todo_.empty() && !reply_due_;
    }

private:
    void serve() {
        while (!stop_) {
            int fd = -1;
            std::uint64_t generation = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (pty_) fd = pty_->far_fd();
                generation = generation_;
            }
            if (fd >= 0) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 1);
                // A terminal side that nobody holds open reports a hang-up at
                // once: nap instead of spinning.
                if (!(p.revents & POLLIN)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (pty_ && generation == generation_) receive(pty_->receive_now());
            step();
        }
    }

    // Framed as they arrive, so that a byte sent into an owed reply is seen
    // at once even while the programmer is paused.
    void receive(const std::vector<std::uint8_t>& bytes) {
        const auto now = Clock::now();
        for (std::uint8_t b : bytes) {
            // Replies go in the order of the messages: the last one is the
            // youngest that may still be owed.
            if (!log_.empty() && log_.back().owed && now - log_.back().received < gives_up) {
                const Exchange& e = log_.back();
                ++overlap_count_;
                overlaps_.push_back(
                    "byte " + hex2(b) + " came while the reply to message " + hex2(e.code) + ", received " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - e.received).count()) +
                    " ms before, was owed");
            }
            framing_.push_back(b);
            if (framing_.size() < static_cast<std::size_t>(wire_message(framing_.front()).message_bytes))
                continue;
            log_.push_back(Exchange{framing_.front(), now});
            todo_.push_back({log_.size() - 1, framing_});
            framing_.clear();
        }
        // Only the open exchanges matter to the check above.
        while (log_.size() > 4096 && log_.front().replied) {
            log_.pop_front();
            for (auto& t : todo_) --t.index;
            if (reply_due_) --reply_index_;
        }
    }

    void step() {
        if (paused_) return;
        const auto now = Clock::now();
        if (reply_due_ && now >= due_) {
            // With the line gone the reply goes nowhere.
            if (pty_ && pty_->send(reply_)) {
                log_[reply_index_].answered = Clock::now();
                log_[reply_index_].replied = true;
            }
            log_[reply_index_].owed = false;
            reply_due_ = false;
        }
        if (reply_due_ || todo_.empty()) return;
        Todo t = std::move(todo_.front());
        todo_.pop_front();
        const bool was = chip_.powered();
        std::vector<std::uint8_t> reply;
        for (std::uint8_t b : t.bytes) reply = wire_.feed(b);
        if (!was && chip_.powered()) powered_at_ = now;
        reply_ = std::move(reply);
        reply_index_ = t.index;
        reply_due_ = true;
        due_ = now + delay_;
    }

    struct Todo {
        std::size_t index;
        std::vector<std::uint8_t> bytes;
    };

    mutable std::mutex mutex_;
    sim::SimChip chip_;
    sim::WireProtocol wire_;
    const std::string link_path_;
    std::unique_ptr<PtyPair> pty_;
    std::unique_ptr<DeviceLink> link_;
    std::uint64_t generation_ = 0;
    std::vector<std::uint8_t> framing_;
    std::deque<Exchange> log_;
    std::deque<Todo> todo_;
    std::vector<std::uint8_t> reply_;
    std::size_t reply_index_ = 0;
    bool reply_due_ = false;
    Clock::time_point due_;
    bool paused_ = false;
    std::chrono::milliseconds delay_{0};
    Clock::time_point powered_at_{};
    std::vector<std::string> overlaps_;
    std::atomic<std::size_t> overlap_count_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tessaly::test
