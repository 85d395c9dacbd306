// The example's far handlers, run on a small model of the Vesk CPU that
// knows the instructions they use: each is entered by its rst from code in
// work RAM, with bank 5 selected, and reaches a target at $7000 in bank 1.
// What they must keep: A, BC, DE, HL and the flags as they were at the rst
// (far_load returns the address in HL), the caller's bank after a far call,
// the return after the 3 bytes, and the stack as it was. The three-bank
// program runs on the same model from its start: bank 1 calls bank 2.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace vesk::test {
namespace {

constexpr uint16_t kCaller = 0xC100;   // rst, offset (2 bytes), bank, halt
constexpr uint16_t kTarget = 0x7000;   // bank 1, offset $3000
constexpr uint16_t kCurBank = 0xC000;  // cur_bank of examples/constants.inc
constexpr uint16_t kStack = 0xDFF0;

struct Registers {
  uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
  bool operator==(const Registers&) const = default;
};

class Cpu {
 public:
  explicit Cpu(const std::string& image) : rom_(image.begin(), image.end()) { ram_.fill(0); }

  Registers r;
  uint16_t sp = kStack;
  uint16_t pc = 0;
  int bank = 0;
  std::string fault;

  uint8_t Read(uint16_t at) const {
    if (at < 0x4000) return At(at);
    if (at < 0x8000) return At(static_cast<size_t>(bank) * 0x4000 + (at - 0x4000u));
    return ram_[at];
  }
  void Write(uint16_t at, uint8_t value) {
    if (at >= 0x2000 && at < 0x4000)
      bank = value;
    else if (at >= 0x8000)
      ram_[at] = value;
    else
      fault = "write to ROM";
  }
  void Push(uint16_t value) {
    Write(--sp, static_cast<uint8_t>(value >> 8));
    Write(--sp, static_cast<uint8_t>(value));
  }
  uint16_t Pop() {
    uint16_t low = Read(sp++);
    return static_cast<uint16_t>(low | (Read(sp++) << 8));
  }

  // One instruction; false (with `fault` set) for one the model lacks.
  bool Step() {
    uint8_t op = Fetch();
    if (op >= 0x40 && op < 0x80 && op != 0x76) {
      Set8((op >> 3) & 7, Get8(op & 7));
    } else if ((op & 0xCF) == 0xC5) {
      Push(Get16((op >> 4) & 3, true));
    } else if ((op & 0xCF) == 0xC1) {
      Set16((op >> 4) & 3, Pop(), true);
    } else if (op >= 0x80 && op < 0x88) {  // add a,r
      AddA(Get8(op & 7));
    } else if ((op & 0xC7) == 0xC7) {  // rst
      Push(pc);
      pc = op & 0x38;
    } else {
      return StepOther(op);
    }
    return fault.empty();
  }

 private:
  size_t Size() const { return rom_.size(); }
  uint8_t At(size_t i) const { return i < Size() ? rom_[i] : 0xFF; }
  uint8_t Fetch() { return Read(pc++); }
  uint16_t Fetch16() {
    uint16_t low = Fetch();
    return static_cast<uint16_t>(low | (Fetch() << 8));
  }
  uint16_t Hl() const { return static_cast<uint16_t>(r.h << 8 | r.l); }
  void SetHl(uint16_t v) { r.h = static_cast<uint8_t>(v >> 8), r.l = static_cast<uint8_t>(v); }
  uint8_t* Reg8(int code) {
    uint8_t* regs[] = {&r.b, &r.c, &r.d, &r.e, &r.h, &r.l, nullptr, &r.a};
    return regs[code];
  }
  uint8_t Get8(int code) { return code == 6 ? Read(Hl()) : *Reg8(code); }
  void Set8(int code, uint8_t v) {
    if (code == 6)
      Write(Hl(), v);
    else
      *Reg8(code) = v;
  }
  uint16_t Get16(int code, bool af) const {
    switch (code) {
      case 0: return static_cast<uint16_t>(r.b << 8 | r.c);
      case 1: return static_cast<uint16_t>(r.d << 8 | r.e);
      case 2: return Hl();
      default: return af ? static_cast<uint16_t>(r.a << 8 | r.f) : sp;
    }
  }
  void Set16(int code, uint16_t v, bool af) {
    uint8_t high = static_cast<uint8_t>(v >> 8);
    uint8_t low = static_cast<uint8_t>(v);
    switch (code) {
      case 0: r.b = high, r.c = low; break;
      case 1: r.d = high, r.e = low; break;
      case 2: SetHl(v); break;
      default:
        if (af)
          r.a = high, r.f = low & 0xF0;
        else
          sp = v;
    }
  }

  // Zero and carry; the handlers and the example's routines read no other flag.
  void AddA(uint8_t value) {
    unsigned sum = r.a + value;
    r.a = static_cast<uint8_t>(sum);
    r.f = static_cast<uint8_t>((r.a == 0 ? 0x80 : 0) | (sum > 0xFF ? 0x10 : 0));
  }

  bool StepOther(uint8_t op) {
    switch (op) {
      case 0x11: Set16(1, Fetch16(), false); break;                    // ld de,nn
      case 0x21: SetHl(Fetch16()); break;                              // ld hl,nn
      case 0x31: sp = Fetch16(); break;                                // ld sp,nn
      case 0x3E: r.a = Fetch(); break;                                 // ld a,n
      case 0x00:                                                       // nop
      case 0xF3: break;                                                // di
      case 0x23: SetHl(static_cast<uint16_t>(Hl() + 1)); break;        // inc hl
      case 0x33: ++sp; break;                                          // inc sp
      case 0x22: Write(Hl(), r.a), SetHl(static_cast<uint16_t>(Hl() + 1)); break;
      case 0x2A: r.a = Read(Hl()), SetHl(static_cast<uint16_t>(Hl() + 1)); break;
      case 0xC3: pc = Fetch16(); break;                                // jp nn
      case 0xC6: AddA(Fetch()); break;                                 // add a,n
      case 0xC9: pc = Pop(); break;                                    // ret
      case 0xCD: {                                                     // call nn
        uint16_t to = Fetch16();
        Push(pc);
        pc = to;
        break;
      }
      case 0xEA: Write(Fetch16(), r.a); break;                         // ld (nn),a
      case 0xFA: r.a = Read(Fetch16()); break;                         // ld a,(nn)
      case 0xF8: {                                                     // ld hl,sp+e
        int8_t e = static_cast<int8_t>(Fetch());
        SetHl(static_cast<uint16_t>(sp + e));
        r.f = 0x30;
        break;
      }
      default: fault = "opcode " + std::to_string(op) + " at " + std::to_string(pc - 1);
    }
    return fault.empty();
  }

  std::vector<uint8_t> rom_;
  std::array<uint8_t, 0x10000> ram_{};
};

const Registers kAtRst = {0x12, 0xB0, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
const Registers kResult = {0x21, 0x40, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED};

struct Outcome {
  explicit Outcome(const std::string& image) : cpu(image) {}
  Cpu cpu;
  bool reachedTarget = false;
  Registers atTarget;
  uint16_t spAtTarget = 0;
};

// Runs `rst vector` with the 3 bytes for $3000 in bank 1. At the target, a
// called routine returns with kResult; a jump ends the run there.
Outcome RunRst(uint8_t vector, bool targetReturns) {
  Outcome o(ReadFile(std::string(VESK_EXAMPLE_DIR) + "/example.vesk"));
  Cpu& cpu = o.cpu;
  const uint8_t caller[] = {static_cast<uint8_t>(0xC7 + vector), 0x00, 0x30, 0x01, 0x76};
  for (size_t i = 0; i < sizeof caller; ++i) cpu.Write(static_cast<uint16_t>(kCaller + i), caller[i]);
  cpu.Write(kCurBank, 5);
  cpu.bank = 5;
  cpu.r = kAtRst;
  cpu.pc = kCaller;
  for (int steps = 0; steps < 1000; ++steps) {
    if (cpu.pc == kTarget && cpu.bank == 1) {
      o.reachedTarget = true;
      o.atTarget = cpu.r;
      o.spAtTarget = cpu.sp;
      if (!targetReturns) return o;
      cpu.r = kResult;
      cpu.pc = cpu.Pop();
      continue;
    }
    if (cpu.Read(cpu.pc) == 0x76) return o;  // halt: back in the caller
    if (!cpu.Step()) return o;
  }
  cpu.fault = "no end after 1000 instructions";
  return o;
}

TEST(FarHandlers, JumpKeepsEveryRegisterAndTheStack) {
  Outcome o = RunRst(0x28, false);
  ASSERT_EQ("", o.cpu.fault);
  ASSERT_TRUE(o.reachedTarget);
  EXPECT_EQ(kAtRst, o.atTarget);
  EXPECT_EQ(kStack, o.spAtTarget);  // the return address is dropped
  EXPECT_EQ(1, o.cpu.Read(kCurBank));
}

TEST(FarHandlers, CallPassesRegistersBothWaysAndRestoresTheBank) {
  Outcome o = RunRst(0x30, true);
  ASSERT_EQ("", o.cpu.fault);
  ASSERT_TRUE(o.reachedTarget);
  EXPECT_EQ(kAtRst, o.atTarget);
  EXPECT_EQ(kCaller + 4, o.cpu.pc);  // after the 3 bytes
  EXPECT_EQ(kResult, o.cpu.r);       // what the routine left
  EXPECT_EQ(5, o.cpu.bank);
  EXPECT_EQ(5, o.cpu.Read(kCurBank));
  EXPECT_EQ(kStack, o.cpu.sp);
}

TEST(FarHandlers, LoadChangesOnlyHl) {
  Outcome o = RunRst(0x38, false);
  ASSERT_EQ("", o.cpu.fault);
  EXPECT_FALSE(o.reachedTarget);
  EXPECT_EQ(kCaller + 4, o.cpu.pc);
  Registers expected = kAtRst;
  expected.h = 0x70;
  expected.l = 0x00;
  EXPECT_EQ(expected, o.cpu.r);
  EXPECT_EQ(1, o.cpu.bank);  // the data's bank stays selected
  EXPECT_EQ(kStack, o.cpu.sp);
}

// The address of a label in a symbol file ("bb:aaaa name" lines), or -1.
int SymbolAddress(const std::string& symbols, const std::string& name) {
  std::istringstream lines(symbols);
  std::string line;
  while (std::getline(lines, line))
    if (line.size() > 8 && line.substr(8) == name) return std::stoi(line.substr(3, 4), nullptr, 16);
  return -1;
}

// From reset: bank 0 calls tri_run in bank 1 far, which calls tri_double in
// bank 2 far. The call from bank 1 reaches bank 2 with every register as at
// the rst, and comes back after the 3 bytes with bank 1 selected, the
// registers as bank 2 left them and the stack as it was.
TEST(ThreeBanks, BankOneCallsBankTwoAndGetsItsBankBack) {
  const std::string dir = std::string(VESK_EXAMPLE_DIR) + "/";
  const int target = SymbolAddress(ReadFile(dir + "three-banks.sym"), "tri_double");
  ASSERT_EQ(0x4000, target);  // the start of bank 2, as the CPU sees it
  Cpu cpu(ReadFile(dir + "three-banks.vesk"));
  cpu.pc = 0x0100;
  Registers atRst, atTarget, leaving, back;
  uint16_t spAtRst = 0, spBack = 0;
  int returnTo = -1;
  bool reachedTarget = false, returned = false;
  for (int steps = 0; steps < 2000 && cpu.fault.empty(); ++steps) {
    const uint8_t op = cpu.Read(cpu.pc);
    if (cpu.bank == 1 && op == 0xF7) {  // rst $30 in bank 1
      atRst = cpu.r;
      spAtRst = cpu.sp;
      returnTo = cpu.pc + 4;
    }
    if (cpu.bank == 2 && cpu.pc == target) {
      reachedTarget = true;
      atTarget = cpu.r;
    }
    if (cpu.bank == 2 && op == 0xC9) leaving = cpu.r;
    if (cpu.bank == 1 && cpu.pc == returnTo && !returned) {
      returned = true;
      back = cpu.r;
      spBack = cpu.sp;
    }
    if (op == 0x76) break;  // halt: the program's end
    cpu.Step();
  }
  ASSERT_EQ("", cpu.fault);
  ASSERT_EQ(0x76, cpu.Read(cpu.pc)) << "the program did not reach its halt";
  ASSERT_TRUE(reachedTarget);
  ASSERT_TRUE(returned);
  EXPECT_EQ(atRst, atTarget);
  EXPECT_EQ(leaving, back);
  EXPECT_EQ(spAtRst, spBack);
  EXPECT_EQ(3, cpu.Read(kCurBank + 1));  // counter: 1 + 2, in bank 1
  EXPECT_EQ(106, cpu.Read(0xC020));      // tri_result: 2 * 3 + 100, from bank 2
  EXPECT_EQ(106, back.a);
  EXPECT_EQ(1, cpu.bank);                // bank 0's far call gave bank 1 back too
  EXPECT_EQ(0xFFFE, cpu.sp);             // STACK_TOP
}

}  // namespace
}  // namespace vesk::test
