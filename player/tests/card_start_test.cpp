// The player's card start-up (sd_init, sd_start_read, sd_stop) run on the
// z80ex core from the assembled routines, against a model of an SD card in
// SPI mode written here: cards of both addressing kinds, a card that a reset
// left inside a multiple-block read, a card that is absent, one that refuses
// the block length, one that answers the first block with an error token. The
// model logs every command it takes, so the tests see what the player sent.
// The menu's size column runs on the same core.
#include <gtest/gtest.h>
#include <z80ex/z80ex.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> readBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

long symbol(const std::string& name) {
    std::ifstream in(PLAYER_SYMBOLS);
    std::string label, equ, value;
    while (in >> label >> equ >> value)
        if (label == name) return std::strtol(value.c_str(), nullptr, 16);
    return -1;
}

struct Command {
    int index;
    std::uint32_t arg;
    bool heard;
};

// An SD card on the SPI bus, one byte each way per transfer. Before CMD0 it
// may be inside a multiple-block read (`reading`), where it sends its blocks
// to every clock and takes no command but CMD12.
struct SdCard {
    // Settings.
    bool present = true;
    bool blockAddressed = true;  // SDHC/SDXC; otherwise CMD16 is wanted
    bool refuseBlockLength = false;
    int acmd41Busy = 3;          // ACMD41 answers "idle" this often first
    int firstGap = 1000;         // FFh bytes before the first block of a read
    std::uint8_t firstToken = 0xFE;
    std::uint8_t dataByte = 0x3E;  // every byte of the blocks
    std::uint8_t stuffByte = 0x7F; // sent right after CMD12, looks like an R1
    // State.
    bool reading = false;
    bool idle = true;
    std::deque<std::uint8_t> out;  // response bytes waiting
    std::vector<std::uint8_t> cmd;
    std::vector<Command> log;
    long readPos = 0;  // bytes sent of the read stream
    int gap = 0;
    int busy41 = 0;

    // The read stream: gap filler, token, 512 data bytes, CRC, CRC, 2 filler, token, ...
    std::uint8_t readByte() {
        long p = readPos++;
        if (p < gap) return 0xFF;
        p -= gap;
        if (p == 0) return firstToken;
        p -= 1;
        long inBlock = p % 517;  // 512 data, CRC, CRC, FFh, FFh, FEh
        if (inBlock < 512) return dataByte;
        if (inBlock < 514) return 0x5A;
        if (inBlock < 516) return 0xFF;
        return 0xFE;
    }
    void startRead(int filler) {
        reading = true;
        readPos = 0;
        gap = filler;
    }

    std::uint8_t transfer(std::uint8_t host) {
        if (!present) return 0xFF;
        std::uint8_t reply = 0xFF;
        if (!out.empty()) {
            reply = out.front();
            out.pop_front();
        } else if (reading) {
            reply = readByte();
        }
        if (!cmd.empty() || (host & 0xC0) == 0x40) {
            cmd.push_back(host);
            if (cmd.size() == 6) {
                handle(cmd[0] & 0x3F,
                       static_cast<std::uint32_t>(cmd[1] << 24 | cmd[2] << 16 | cmd[3] << 8 | cmd[4]));
                cmd.clear();
            }
        }
        return reply;
    }

    void respond(std::initializer_list<std::uint8_t> bytes) {
        out.push_back(0xFF);  // N_CR: one byte before the response
        for (std::uint8_t b : bytes) out.push_back(b);
    }

    void handle(int index, std::uint32_t arg) {
        if (reading && index != 12) {  // inside a read only CMD12 is heard
            log.push_back({index, arg, false});
            return;
        }
        log.push_back({index, arg, true});
        const std::uint8_t r1 = idle ? 0x01 : 0x00;
        switch (index) {
        case 0:
            idle = true;
            busy41 = acmd41Busy;
            respond({0x01});
            break;
        case 8:
            respond({r1, 0x00, 0x00, 0x01, static_cast<std::uint8_t>(arg & 0xFF)});
            break;
        case 12:
            reading = false;
            out.clear();
            out.push_back(stuffByte);
            out.push_back(0x00);
            for (int i = 0; i < 5; ++i) out.push_back(0x00);  // busy
            break;
        case 16:
            respond({static_cast<std::uint8_t>(refuseBlockLength || arg != 512 ? 0x40 : r1)});
            break;
        case 18:
            respond({r1});
            for (int i = 0; i < 2; ++i) out.push_back(0xFF);
            startRead(firstGap);
            break;
        case 41:
            if (busy41 > 0) --busy41;
            else idle = false;
            respond({static_cast<std::uint8_t>(idle ? 0x01 : 0x00)});
            break;
        case 55:
            respond({r1});
            break;
        case 58:
            respond({r1, static_cast<std::uint8_t>(blockAddressed ? 0xC0 : 0x80), 0xFF, 0x80, 0x00});
            break;
        default:
            respond({static_cast<std::uint8_t>(r1 | 0x04)});  // illegal command
        }
    }
};

// The cartridge's page 1 as the player sees it once the SD interface is
// selected: 4000h-4FFFh reads and writes are transfers with the card selected,
// 5000h-57FFh reads clock it deselected; RAM from 8000h.
struct Machine {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(65536, 0);
    SdCard card;
    Z80EX_CONTEXT* cpu = nullptr;
};

Z80EX_BYTE memRead(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (addr >= 0x4000 && addr < 0x5000) return m.card.transfer(0xFF);
    if (addr >= 0x5000 && addr < 0x5800) return 0xFF;
    return m.ram[addr];
}
void memWrite(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (addr >= 0x4000 && addr < 0x5000) m.card.transfer(value);
    else if (addr >= 0x8000) m.ram[addr] = value;
}
Z80EX_BYTE portRead(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void portWrite(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE intRead(Z80EX_CONTEXT*, void*) { return 0xFF; }

class CardStart : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::uint8_t> bin = readBytes(PLAYER_ROUTINES_BIN);
        ASSERT_GT(bin.size(), 0x600u);
        std::copy(bin.begin(), bin.end(), m_.ram.begin() + 0x9000);
        m_.cpu = z80ex_create(memRead, &m_, memWrite, &m_, portRead, &m_, portWrite, &m_, intRead, &m_);
        ASSERT_NE(m_.cpu, nullptr);
    }
    void TearDown() override {
        if (m_.cpu) z80ex_destroy(m_.cpu);
    }
    // Calls the routine at `label` (with HL = `hl`); returns F's Z flag (the
    // routines' "ready").
    bool call(const char* label, Z80EX_WORD hl = 0) {
        const long entry = symbol(label);
        EXPECT_GT(entry, 0) << label;
        z80ex_reset(m_.cpu);
        const Z80EX_WORD sp = 0x9FF0 - 2, done = 0x8000;
        m_.ram[sp] = done & 0xFF;
        m_.ram[sp + 1] = done >> 8;
        z80ex_set_reg(m_.cpu, regSP, sp);
        z80ex_set_reg(m_.cpu, regHL, hl);
        z80ex_set_reg(m_.cpu, regPC, static_cast<Z80EX_WORD>(entry));
        for (long i = 0; i < 50000000 && z80ex_get_reg(m_.cpu, regPC) != done; ++i) z80ex_step(m_.cpu);
        EXPECT_EQ(z80ex_get_reg(m_.cpu, regPC), done) << label << " did not return";
        return (z80ex_get_reg(m_.cpu, regAF) & 0x40) != 0;
    }
    std::string commands() const {
        std::string s;
        for (const Command& c : m_.card.log) {
            if (!s.empty()) s += ' ';
            if (!c.heard) s += '[';
            s += "CMD";
            s += std::to_string(c.index);
            if (c.index == 16 || c.index == 18) {
                s += '(';
                s += std::to_string(c.arg);
                s += ')';
            }
            if (!c.heard) s += " not heard]";
        }
        return s;
    }
    void setStartSector(std::uint32_t sector) {
        for (int i = 0; i < 4; ++i) m_.ram[0x9FF0 + i] = static_cast<std::uint8_t>(sector >> (8 * i));
    }

    Machine m_;
};

const char* const kInit = "CMD0 CMD8 CMD55 CMD41 CMD55 CMD41 CMD55 CMD41 CMD55 CMD41 CMD58";

// A block-addressed card: the read starts at the sector itself, after a wait
// of 1000 filler bytes for the first block, with the card at its first byte.
TEST_F(CardStart, BlockAddressedCardReadsFromTheSector) {
    ASSERT_TRUE(call("sd_init"));
    setStartSector(123456);
    ASSERT_TRUE(call("sd_start_read"));
    EXPECT_EQ(commands(), std::string(kInit) + " CMD18(123456)");
    EXPECT_EQ(m_.card.transfer(0xFF), m_.card.dataByte) << "the card is at the block's first byte";
    EXPECT_EQ(m_.card.readPos, 1000 + 1 + 1);
}

// A byte-addressed card gets CMD16(512), and the read's address is in bytes.
TEST_F(CardStart, ByteAddressedCardGetsTheBlockLengthAndAByteAddress) {
    m_.card.blockAddressed = false;
    ASSERT_TRUE(call("sd_init"));
    setStartSector(1000);
    ASSERT_TRUE(call("sd_start_read"));
    EXPECT_EQ(commands(), std::string(kInit) + " CMD16(512) CMD18(512000)");
}

// A reset during playback leaves the card sending its blocks: it is stopped
// with CMD12 before CMD0, whose answer would otherwise be a data byte.
TEST_F(CardStart, CardLeftInsideAReadIsStoppedFirst) {
    m_.card.startRead(0);
    m_.card.readPos = 40;  // somewhere in a block
    ASSERT_TRUE(call("sd_init"));
    EXPECT_EQ(commands(), std::string("CMD12 ") + kInit);
}

// The same card caught in a long gap between two blocks looks idle: CMD0 is
// not heard, its answer is a data byte, and CMD0 goes again after CMD12.
TEST_F(CardStart, CardInsideAReadThatLooksIdleGetsCmd0Again) {
    m_.card.startRead(60);  // 60 FFh bytes, then the token and the data
    ASSERT_TRUE(call("sd_init"));
    EXPECT_EQ(commands(), std::string("[CMD0 not heard] CMD12 ") + kInit);
}

// The first block may take the card's read access time, up to 100 ms (about
// 5500 filler bytes at this loop's 66 T-states each): 20000 are waited for,
// 70000 (1.3 s) are not, and the read is then stopped.
TEST_F(CardStart, FirstBlockIsWaitedForAboutOneSecond) {
    struct Case {
        int filler;
        bool starts;
        const char* commands;
    };
    for (const Case c : {Case{0, true, " CMD18(0)"}, Case{20000, true, " CMD18(0)"},
                         Case{70000, false, " CMD18(0) CMD12"}}) {
        SCOPED_TRACE(c.filler);
        m_.card = SdCard{};
        m_.card.firstGap = c.filler;
        ASSERT_TRUE(call("sd_init"));
        EXPECT_EQ(call("sd_start_read"), c.starts);
        EXPECT_EQ(commands(), std::string(kInit) + c.commands);
    }
}

TEST_F(CardStart, AbsentCardRefusesTheStart) {
    m_.card.present = false;
    EXPECT_FALSE(call("sd_init"));
}

TEST_F(CardStart, CardThatRefusesTheBlockLengthRefusesTheStart) {
    m_.card.blockAddressed = false;
    m_.card.refuseBlockLength = true;
    EXPECT_FALSE(call("sd_init"));
    EXPECT_EQ(commands(), std::string(kInit) + " CMD16(512)");
}

// A data error token instead of the first block: the start fails at once,
// and the read is stopped.
TEST_F(CardStart, ErrorTokenBeforeTheFirstBlockStopsTheRead) {
    m_.card.firstToken = 0x08;
    m_.card.firstGap = 10;
    ASSERT_TRUE(call("sd_init"));
    EXPECT_FALSE(call("sd_start_read"));
    EXPECT_EQ(commands(), std::string(kInit) + " CMD18(0) CMD12");
    EXPECT_FALSE(m_.card.reading);
}

// CMD12: the stuff byte after it (7Fh here, which looks like an R1) is
// skipped, the R1 00h taken, and the busy bytes waited out.
TEST_F(CardStart, StopSkipsTheStuffByteAndWaitsWhileBusy) {
    m_.card.startRead(0);
    m_.card.readPos = 100;
    call("sd_stop");
    EXPECT_EQ(z80ex_get_reg(m_.cpu, regAF) >> 8, 0x00) << "R1";
    EXPECT_EQ(commands(), "CMD12");
    EXPECT_TRUE(m_.card.out.empty()) << "the busy bytes were read";
    EXPECT_FALSE(m_.card.reading);
}

// The menu's size column on the same core (the menu's other parts need the
// VDP): size_text writes a file's size in MB into the line's last 4 columns,
// rounded up to a tenth below 100 MB and to a whole MB from there, as a user
// reads it beside the title's "MB".
TEST_F(CardStart, MenuSizesAreMegabytesRoundedUp) {
    const long line = symbol("LINE_BUF");
    ASSERT_GT(line, 0);
    const std::uint32_t mb = 1048576;
    const std::uint32_t sizes[] = {0,           1,         mb - 1,      mb,          mb + 1,     mb * 12 + mb / 3,
                                   mb * 99 + mb * 9 / 10, mb * 99 + mb * 19 / 20, mb * 100, mb * 100 + 1,
                                   mb * 1234, 0xFFFFFFFFu};
    for (std::uint32_t size : sizes) {
        SCOPED_TRACE(size);
        const std::uint64_t tenths = (std::uint64_t{size} * 10 + mb - 1) / mb;
        const std::string want = tenths < 1000 ? std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)
                                               : std::to_string((std::uint64_t{size} + mb - 1) / mb);
        const Z80EX_WORD at = 0x8F00;
        for (int i = 0; i < 4; ++i) m_.ram[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
        for (int i = 0; i < 40; ++i) m_.ram[line + i] = ' ';
        call("size_text", at);
        const std::string got(m_.ram.begin() + line + 36, m_.ram.begin() + line + 40);
        EXPECT_EQ(got, std::string(4 - want.size(), ' ') + want);
        EXPECT_EQ(std::string(m_.ram.begin() + line, m_.ram.begin() + line + 36), std::string(36, ' '));
    }
}

}  // namespace
