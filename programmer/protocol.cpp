/*
 * Turns the line's bytes into whole messages and runs each on the simulated chip. feed gathers
 * bytes in pending_ until the code byte's message length is reached, complete counts the message
 * and applies the fault plan, and perform drives the chip and builds the reply. Every message
 * received and reply sent is traced through note, which does nothing without a sink. A delayed
 * unrequested byte is only marked as owed here; the caller takes it with take_delayed_byte once
 * its time has come.
 */
#include "protocol.h"

#include "codes.h"
#include "devices/hextext.h"

namespace tessaly::sim {

namespace {

std::string command_name(int code) {
    switch (code) {
    case icsp_load_config: return "load configuration";
    case icsp_load_program: return "load data for program memory";
    case icsp_load_data: return "load data for data memory";
    case icsp_read_program: return "read data from program memory";
    case icsp_read_data: return "read data from data memory";
    case icsp_increment: return "increment address";
    case icsp_begin_erase_program: return "begin erase/programming cycle";
    case icsp_begin_program_only: return "begin programming only cycle";
    case icsp_end_programming: return "end programming";
    case icsp_bulk_erase_program: return "bulk erase program memory";
    case icsp_bulk_erase_data: return "bulk erase data memory";
    case icsp_chip_erase: return "chip erase";
    default: return "chip command";
    }
}

std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (auto b : bytes) {
        if (!text.empty()) text += ' ';
        text += hex2(b);
    }
    return text;
}

std::string with_note(std::string text, const std::string& note) {
    // An empty note leaves the text unchanged; otherwise it follows in brackets.
    return note.empty() ? text : text + " [" + note + "]";
}

// What an empty socket's pulled-up data line reads as: every bit 1.
constexpr std::int32_t pulled_up = 0xFFFF;
constexpr char no_chip[] = "empty socket: no chip takes it";

// The data word of a word message, low byte first on the line.
std::int32_t message_word(const std::vector<std::uint8_t>& message) {
    // Byte 0 is the code byte; bytes 34h then 12h give 34h + 256 × 12h = 1234h.
    return message[1] + 256 * message[2];
}

// A read's reply: the word, low byte first, then the code.
std::vector<std::uint8_t> read_reply(std::int32_t word, std::uint8_t code) {
    // Word 1234h gives 34h 12h and then the code; pulled_up gives FFh FFh and then the code.
    return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>((word >> 8) & 0xFF),
            code};
}

std::string unrequested_line(std::int64_t message, const std::string& how) {
    return "tx #" + std::to_string(message) + ": " + hex2(unrequested_byte) + " (" + how + ")";
}

}  // namespace

WireProtocol::WireProtocol(SimChip& chip, FaultPlan faults, TraceSink trace)
    : chip_(chip), faults_(faults), trace_(std::move(trace)) {}

std::vector<std::uint8_t> WireProtocol::feed(std::uint8_t byte) {
    pending_.push_back(byte);
    // Only the first byte decides the length, so later bytes are just gathered until it is
    // reached; each path through complete clears pending_ again.
    if (pending_.size() < static_cast<std::size_t>(wire_message(pending_.front()).message_bytes))
        return {};
    return complete();
}

std::vector<std::uint8_t> WireProtocol::complete() {
    ++count_;
    const std::string head = "#" + std::to_string(count_) + ": ";
    const std::string received = "rx " + head + bytes_text(pending_);
    // count_ rises first, so with stop_after 3 messages 1 to 3 are answered, and the 4th and every
    // later one are counted but dropped unanswered.
    if (faults_.stop_after >= 0 && count_ > faults_.stop_after) {
        note(received + " (not answered)");
        pending_.clear();
        return {};
    }
    std::vector<std::uint8_t> reply;
    // perform reads the message from pending_, so the clear must wait until it has returned.
    note(received + " " + perform(reply));
    pending_.clear();
    // The trace shows the reply as performed; an unrequested byte gets its own trace line after
    // it.
    note("tx " + head + bytes_text(reply));
    // With a delay the byte stays out of this reply and is only owed; without one it is appended
    // right after the reply's bytes.
    if (count_ == faults_.extra_byte_after && faults_.extra_byte_delay_ms > 0) {
        delayed_owed_ = true;
    } else if (count_ == faults_.extra_byte_after) {
        reply.push_back(unrequested_byte);
        note(unrequested_line(count_, "unrequested"));
    }
    return reply;
}

void WireProtocol::early_byte() {
    // Only counted and traced: the reply already decided is not changed.
    ++early_;
    note("rx early: a byte came before the reply to #" + std::to_string(count_) + " was sent");
}

std::uint8_t WireProtocol::take_delayed_byte() {
    // Clearing the mark keeps a caller that checks owes_delayed_byte from sending the byte twice.
    delayed_owed_ = false;
    note(unrequested_line(faults_.extra_byte_after,
                          "unrequested, " + std::to_string(faults_.extra_byte_delay_ms) +
                              " ms after the reply"));
    return unrequested_byte;
}

// Runs the message in pending_ on the chip, fills in the reply and returns the
// trace description.
std::string WireProtocol::perform(std::vector<std::uint8_t>& reply) {
    const std::uint8_t code = pending_.front();
    // Every reply begins as the echoed code byte; a read replaces it with three bytes that end in
    // the code.
    reply.push_back(code);
    // Only the chip-facing messages take the empty-socket path; step and power messages still run
    // as usual, so power_on and power_off still reach chip_.
    if (faults_.empty_socket && (code == wire_command || code == wire_word || code == wire_read)) {
        return perform_empty(reply);
    }
    switch (code) {
    case wire_step:
        return "step";
    case wire_power_vddvpp:
    case wire_power_vppvdd:
        chip_.power_on();
        return code == wire_power_vddvpp ? "power on, Vdd first" : "power on, Vpp first";
    case wire_power_off:
        chip_.power_off();
        return "power off";
    case wire_command: {
        const int command = pending_[1];
        const std::string note = chip_.command(command);
        return with_note(command_name(command) + ", address " + hex4(chip_.address()), note);
    }
    case wire_word: {
        const std::int32_t word = message_word(pending_);
        return with_note("data word " + hex4(word), chip_.data_word(word));
    }
    case wire_read: {
        std::string note;
        const std::int32_t word = chip_.read_word(note);
        reply = read_reply(word, code);
        return with_note("read " + hex4(word), note);
    }
    default:
        return "unknown message code";
    }
}

// The programmer answers as ever, but nothing it clocks out reaches a chip,
// and a read passes on the floating data line unmasked.
std::string WireProtocol::perform_empty(std::vector<std::uint8_t>& reply) {
    const std::uint8_t code = pending_.front();
    switch (code) {
    case wire_command:
        return with_note(command_name(pending_[1]), no_chip);
    case wire_word:
        return with_note("data word " + hex4(message_word(pending_)), no_chip);
    default:
        // Only command, word and read codes get here, so anything else is a read.
        reply = read_reply(pulled_up, code);
        return with_note("read " + hex4(pulled_up), "empty socket: the data line is pulled up");
    }
}

void WireProtocol::note(const std::string& line) const {
    if (trace_) trace_(line);
}

}  // namespace tessaly::sim
