// The length decoder on byte strings, including the encodings other decoders get wrong, and the
// trampoline builder's decisions on prologue byte strings.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "trampoline.h"
#include "x86/x86_length.h"
#include "x86/x86_opcode_maps.h"

namespace {

// Turns "8b ec" into {0x8b, 0xec}. Each byte needs both its digits: the loop steps two characters
// at a time, so a lone last digit would carry p past the terminating zero. Text that is not
// hexadecimal makes std::stoul throw.
std::vector<uint8_t> hex(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// One encoding and the length the decoder must report for it. The string is also the whole input
// the decoder gets, so a case meant to be accepted has to list every byte of its instruction.
struct LengthCase {
  const char* bytes;
  unsigned length;  // 0: rejected
  const char* what;
};

// Each length is the sum of the parts. For "8b 84 24 00 01 00 00" that is opcode 1, ModRM 1 (84:
// mod 10, rm 100, so a SIB byte follows), SIB 1 and disp32 4, which makes 7. Neighbouring rows
// often differ in one prefix or one ModRM field, so that a failure points at the rule that broke.
const LengthCase kLengths[] = {
    // the host's prologues
    {"55", 1, "push ebp"},
    {"8b ec", 2, "mov ebp, esp"},
    {"83 e4 f8", 3, "and esp, -8"},
    {"80 3d 78 56 34 12 00", 7, "cmp byte [abs32], 0"},
    {"8b 35 78 56 34 12", 6, "mov esi, [abs32]"},
    {"83 4e 18 08", 4, "or dword [esi+18h], 8"},
    {"83 66 18 fc", 4, "and dword [esi+18h], -4"},
    {"83 61 18 f7", 4, "and dword [ecx+18h], -9"},
    {"8b 51 2c", 3, "mov edx, [ecx+2Ch]"},
    // ModRM, SIB and displacements
    {"8b 04 24", 3, "SIB, no displacement"},
    {"8b 44 24 04", 4, "SIB, disp8"},
    {"8b 84 24 00 01 00 00", 7, "SIB, disp32"},
    {"8b 04 25 78 56 34 12", 7, "SIB without base: disp32 even with mod 00"},
    {"8b 05 78 56 34 12", 6, "[disp32]"},
    {"8b 45 00", 3, "[ebp+0] needs a disp8"},
    {"67 8b 06 34 12", 5, "16-bit addressing: [disp16] is rm 110"},
    {"67 8b 00", 3, "16-bit addressing: [bx+si], no SIB"},
    {"67 8b 87 34 12", 5, "16-bit addressing: disp16 with mod 10"},
    {"67 0f b7 06 00 00", 6, "16-bit addressing in the 0F map"},
    // operand size changes immediates, address size changes moffs
    {"66 68 34 12", 4, "push imm16"},
    {"68 78 56 34 12", 5, "push imm32"},
    {"66 b8 34 12", 4, "mov ax, imm16"},
    {"66 81 c1 34 12", 5, "add cx, imm16"},
    {"66 c7 00 34 12", 5, "mov word [eax], imm16"},
    {"a1 78 56 34 12", 5, "mov eax, [moffs32]"},
    {"67 a0 34 12", 4, "mov al, [moffs16]: 67 shortens the offset"},
    {"66 a1 78 56 34 12", 6, "mov ax, [moffs32]: 66 does not"},
    {"66 c2 08 00", 4, "ret imm16 keeps its size under 66"},
    // the odd immediates
    {"f6 c1 01", 3, "F6 /0: test cl, imm8"},
    {"f6 d1", 2, "F6 /2: not cl, no immediate"},
    {"f6 05 78 56 34 12 ff", 7, "test byte [abs32], imm8"},
    {"f7 c1 78 56 34 12", 6, "F7 /0: test ecx, imm32"},
    {"f7 d9", 2, "F7 /3: neg ecx"},
    {"66 f7 c1 34 12", 5, "test cx, imm16"},
    {"f7 35 78 56 34 12", 6, "F7 /6: div dword [abs32]"},
    {"c8 10 00 01", 4, "enter imm16, imm8"},
    {"9a 78 56 34 12 08 00", 7, "call far ptr16:32"},
    {"66 9a 34 12 08 00", 6, "call far ptr16:16"},
    {"ea 78 56 34 12 08 00", 7, "jmp far ptr16:32"},
    {"0f 0f c1 b4", 4, "3DNow! pfmul: opcode in a trailing byte"},
    {"0f 0f 44 24 04 9e", 6, "3DNow! pfadd from memory"},
    {"0f 22 00", 3, "mov cr0, eax: mod is ignored, no displacement"},
    {"66 0f 78 c0 04 02", 6, "extrq xmm, imm8, imm8"},
    {"f2 0f 78 c1 04 02", 6, "insertq xmm, xmm, imm8, imm8"},
    {"0f 78 c1", 3, "vmread: no immediate without 66/F2"},
    {"c6 f8 05", 3, "xabort imm8"},
    // SSE and the three-byte maps
    {"f3 0f 10 44 24 04", 6, "movss xmm0, [esp+4]"},
    {"66 0f 6f 05 78 56 34 12", 8, "movdqa xmm0, [abs32]"},
    {"0f 70 c1 1b", 4, "pshufw imm8"},
    {"66 0f 73 d8 04", 5, "psrldq imm8"},
    {"0f c2 c1 01", 4, "cmpps imm8"},
    {"66 0f 38 00 c1", 5, "pshufb (0F 38)"},
    {"f2 0f 38 f1 c1", 5, "crc32 (0F 38)"},
    {"66 0f 3a 0f c1 08", 6, "palignr imm8 (0F 3A)"},
    // VEX, EVEX and XOP against LES, LDS, BOUND and POP
    {"c5 f8 77", 3, "vzeroupper: VEX without ModRM"},
    {"c5 f9 6f 44 24 10", 6, "vmovdqa xmm0, [esp+10h]"},
    {"c5 f9 70 c1 1b", 5, "vpshufd imm8 (VEX map 0F)"},
    {"c4 e2 79 00 c1", 5, "vpshufb (VEX map 0F 38)"},
    {"c4 e3 79 0f c1 08", 6, "vpalignr imm8 (VEX map 0F 3A)"},
    {"c4 06", 2, "les eax, [esi]: top bits 00"},
    {"c4 46 08", 3, "les eax, [esi+8]: top bits 01"},
    {"c5 06", 2, "lds eax, [esi]"},
    {"62 f1 7c 48 10 44 24 01", 8, "EVEX vmovups zmm0, [esp+40h] (compressed disp8)"},
    {"62 f3 7d 08 0f c1 01", 7, "EVEX vpalignr imm8"},
    {"62 10", 2, "bound edx, [eax]: top bits 00"},
    {"62 44 24 04", 4, "bound eax, [esp+4]: top bits 01"},
    {"8f e8 78 c0 c1 05", 6, "XOP vprotb imm8"},
    {"8f 44 24 04", 4, "pop dword [esp+4]"},
    // prefixes
    {"f3 c3", 2, "rep ret"},
    {"66 2e 0f 1f 84 00 00 00 00 00", 10, "cs nop word (padding)"},
    {"f3 0f 1e fb", 4, "endbr32"},
    {"f0 0f c1 01", 4, "lock xadd"},
    {"66 66 66 66 66 66 66 66 66 66 66 66 66 66 90", 15, "15 bytes: the longest instruction"},
    {"66 66 66 66 66 66 66 66 66 66 66 66 66 66 66 90", 0, "16 bytes: too long"},
    // x87
    {"d9 ee", 2, "fldz"},
    {"dd 44 24 08", 4, "fld qword [esp+8]"},
    {"9b", 1, "fwait is an instruction of its own"},
    // undefined encodings
    {"ff 38", 0, "FF /7"},
    {"fe 10", 0, "FE /2"},
    {"c6 08 00", 0, "C6 /1"},
    {"8f 20", 0, "8F /4 (not XOP)"},
    {"0f 04", 0, "0F 04"},
    {"d6", 0, "salc"},
    {"62 c0 c3", 0, "EVEX with no map"},
    {"0f 0b", 2, "ud2 is defined"},
    {"8d c1", 0, "lea from a register"},
    {"8d 41 04", 3, "lea from memory"},
    {"66 0f 38 0c c1", 0, "0F 38 0C exists only under VEX"},
    {"66 0f 3a 00 c1 01", 0, "0F 3A 00 exists only under VEX"},
    {"c4 e3 79 00 c1 01", 6, "...where it takes its immediate"},
    {"f3 0f 3a f0 c0 01", 6, "hreset imm8"},
    {"f2 f3 0f 3a f0 c0 01", 7, "hreset: the last of F2 / F3 counts"},
    {"f3 f2 0f 3a f0 c0 01", 0, "0F 3A F0 with F2 last"},
    {"0f 3a f0 c0 01", 0, "0F 3A F0 without F3"},
    {"66 0f 3a f0 c0 01", 0, "0F 3A F0 with 66"},
    {"f3 0f 3a f0 c1 01", 0, "0F 3A F0 with a ModRM other than C0"},
    {"f3 0f 3a f0 00 01", 0, "0F 3A F0 from memory"},
    // truncated
    {"e8 00 00", 0, "call rel32 cut short"},
    {"8b", 0, "ModRM missing"},
};

TEST(X86Length, TableOfEncodings) {
  for (const LengthCase& c : kLengths) {
    const auto bytes = hex(c.bytes);
    x86_insn insn;
    // The limit passed is the exact size of the string. A decoder that wants one byte too many
    // therefore returns 0 instead of reading on, and one that overlooks an immediate returns a
    // length that is too small; both show up as a mismatch.
    EXPECT_EQ(x86_decode(bytes.data(), bytes.size(), &insn), c.length) << c.what << ": " << c.bytes;
  }
}

// A row left out of a map would read as a valid one-byte instruction.
TEST(X86Length, EveryRowOfEveryMapIsWrittenOut) {
  // Rows missing from an aggregate initializer are zeroed, so a null name marks a row nobody
  // wrote. Opcodes that are undefined need a name in the map as well, or this test fails on them.
  const struct {
    const char* map;
    const x86_opcode_row* rows;
  } maps[] = {{"one-byte", x86_map_one_byte}, {"0F", x86_map_0f}, {"0F 38", x86_map_0f38}, {"0F 3A", x86_map_0f3a}};
  // The opcode byte is the index, so each map must have 256 rows. The failure message prints the
  // opcode in decimal: 240 is F0.
  for (const auto& m : maps)
    for (int op = 0; op < 256; op++) EXPECT_NE(m.rows[op].name, nullptr) << m.map << " map, opcode " << op;
}

// What the decoder must report about where control goes next. rel_size is the size in bytes of the
// displacement within the instruction, 0 when there is none. rel is that displacement
// sign-extended and counts from the end of the instruction: "eb fe" is two bytes long with rel -2,
// so it jumps to itself.
struct FlowCase {
  const char* bytes;
  x86_flow flow;
  unsigned rel_size;
  int rel;
};

TEST(X86Length, ControlFlowAndBranchDisplacements) {
  // Some pairs share an opcode and differ only in ModRM. ff 25 has 4 in the reg field and is a
  // jmp, while ff 15 has 2 and is a call, which returns to the next instruction and so counts as
  // X86_FLOW_NEXT. c7 f8 ends in a branch displacement, but the same four bytes after c7 00 are
  // the immediate of a mov and must not be taken for one.
  const FlowCase cases[] = {
      {"74 05", X86_FLOW_JCC_REL, 1, 5},
      {"0f 8c 00 01 00 00", X86_FLOW_JCC_REL, 4, 0x100},
      {"e8 00 00 00 00", X86_FLOW_CALL_REL, 4, 0},
      {"e9 fb ff ff ff", X86_FLOW_JMP_REL, 4, -5},
      {"eb fe", X86_FLOW_JMP_REL, 1, -2},
      {"66 e9 34 12", X86_FLOW_JMP_REL, 2, 0x1234},
      {"e3 02", X86_FLOW_LOOP_REL, 1, 2},
      {"e2 f0", X86_FLOW_LOOP_REL, 1, -16},
      {"c3", X86_FLOW_RET, 0, 0},
      {"c2 08 00", X86_FLOW_RET, 0, 0},
      {"ff 25 78 56 34 12", X86_FLOW_JMP_INDIRECT, 0, 0},
      {"ff e0", X86_FLOW_JMP_INDIRECT, 0, 0},
      {"ff 15 78 56 34 12", X86_FLOW_NEXT, 0, 0},
      {"c7 f8 00 01 00 00", X86_FLOW_OTHER_REL, 4, 0x100},
      {"c7 00 00 01 00 00", X86_FLOW_NEXT, 0, 0},
  };
  for (const FlowCase& c : cases) {
    const auto bytes = hex(c.bytes);
    x86_insn insn;
    // Stops here on a wrong length, because insn starts uninitialised and its fields mean
    // something only after a successful decode.
    ASSERT_EQ(x86_decode(bytes.data(), bytes.size(), &insn), bytes.size()) << c.bytes;
    EXPECT_EQ(insn.flow, c.flow) << c.bytes;
    EXPECT_EQ(insn.rel_size, c.rel_size) << c.bytes;
    EXPECT_EQ(insn.rel, c.rel) << c.bytes;
  }
}

// trampoline_build on prologue bytes placed in executable memory ("xx" bytes are filled in).
struct PrologueCase {
  const char* bytes;
  // The result expected from trampoline_build. When it is false the test does not look at copied,
  // which is then just written as 0.
  bool hookable;
  unsigned copied;  // bytes of the target the trampoline copies
  const char* what;
};

TEST(Trampoline, WhichProloguesAreCopiedHowFar) {
  // Whole instructions are copied until the 5-byte jump is covered: 55, 8b ec and 83 e4 f8 give 1
  // + 2 + 3 = 6. Fewer than five will do when the function ends early and padding follows. A later
  // branch back is judged by where it lands. In "8b c1 48 90 90 75 fb c3" the jne ends at 7 and
  // goes back 5 to offset 2, inside the jump, so the target is refused. Landing on offset 0 meets
  // the jump itself, and offset 5 lies just past it, so both are accepted.
  const PrologueCase cases[] = {
      {"55 8b ec 83 e4 f8 80 3d 78 56 34 12 00", true, 6, "push ebp / mov ebp, esp / and esp, -8"},
      {"51 53 55 56 8b 35 78 56 34 12", true, 10, "four pushes, then a 6-byte load"},
      {"56 8b f1 83 4e 18 08", true, 7, "push esi / mov esi, ecx / or"},
      {"51 53 56 8b f1 83 66 18 fc", true, 5, "three pushes / mov esi, ecx: exactly five"},
      {"83 61 18 f7 8b 51 2c", true, 7, "and / mov"},
      {"8b ff 55 8b ec", true, 5, "hot-patchable mov edi, edi"},
      {"e9 00 01 00 00 cc", true, 5, "an earlier hook's jmp rel32"},
      {"ff 25 78 56 34 12", true, 6, "import thunk: jmp [abs32]"},
      {"c3 cc cc cc cc", true, 1, "ret, then int3 padding"},
      {"31 c0 c3 00 00 00", true, 3, "xor eax, eax / ret, then zero padding"},
      {"c3 55 8b ec", false, 0, "ret then code, no padding above"},
      {"48 75 fd c3 cc", true, 4, "loop head at the entry, its branch copied too"},
      {"8b c1 48 75 fd c3", true, 5, "loop head inside the first bytes, its branch copied too"},
      {"eb fe 90 90 90 90", true, 5, "jmp to itself"},
      {"8b c1 48 90 90 75 fb c3", false, 0, "branch from after the copy back into the jump's bytes"},
      {"8b c1 48 90 90 90 0f 85 f6 ff ff ff c3", false, 0, "the same with jne rel32"},
      {"48 90 90 90 90 75 f9 c3", true, 5, "branch from after the copy back to the entry"},
      {"8b c1 90 90 90 90 75 fd c3", true, 5, "branch from after the copy to just past the jump's bytes"},
      {"e3 10 90 90 90 90", false, 0, "jecxz out of the copied bytes"},
      {"66 e9 00 01 90 90", false, 0, "jmp rel16"},
      {"c7 f8 00 01 00 00", false, 0, "xbegin"},
      {"90 90 90 90 90 90 90 90 90 90", true, 5, "nops: exactly five copied"},
      {"ff ff ff ff ff ff", false, 0, "not code"},
  };
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  auto* slot = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(page, nullptr);
  for (const PrologueCase& c : cases) {
    const auto bytes = hex(c.bytes);
    // Refilled for each case, since the tail of a longer earlier case would otherwise follow a
    // shorter one. 0x55 is push ebp, an ordinary instruction.
    std::memset(page, 0x55, 4096);  // no padding above or after unless the case has it
    // Away from the page start, so that the bytes above the entry are readable and hold the fill.
    uint8_t* target = page + 64;
    std::memcpy(target, bytes.data(), bytes.size());
    trampoline t;
    ASSERT_EQ(trampoline_build(target, slot, 64, &t), c.hookable) << c.what;
    if (!c.hookable) continue;
    const unsigned last = t.insn_count - 1;
    x86_insn insn;
    // The number of bytes copied is where the last copied instruction starts in the target plus
    // its length. For "56 8b f1 83 4e 18 08" the instructions start at 0, 1 and 3 and the last is
    // 4 long, giving 7. The limit of 15 is the longest an x86 instruction can be.
    const unsigned copied = t.old_offset[last] + x86_decode(target + t.old_offset[last], 15, &insn);
    EXPECT_EQ(copied, c.copied) << c.what;
  }
  VirtualFree(page, 0, MEM_RELEASE);
  VirtualFree(slot, 0, MEM_RELEASE);
}

// A copied loop runs in the trampoline: its branch goes to the copy of the loop head.
TEST(Trampoline, BackwardBranchInsideTheCopyIsAimedAtTheCopy) {
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(page, nullptr);
  uint8_t* target = page + 64;
  // In the same executable page as the target, because this trampoline is run below.
  uint8_t* slot = page + 1024;
  const auto code = hex("8b c1 48 75 fd c3");  // mov eax, ecx / head: dec eax / jne head / ret
  std::memcpy(target, code.data(), code.size());
  trampoline t;
  ASSERT_TRUE(trampoline_build(target, slot, 64, &t));
  // mov, dec and jne take 2 + 1 + 2 = 5 bytes, exactly the size of the jump. The ret at offset 5
  // is not copied; the trampoline reaches it through its tail jump.
  ASSERT_EQ(t.insn_count, 3);
  const uint8_t* jcc = slot + t.new_offset[2];
  // The two-byte 75 rel8 has become the six-byte 0f 85 rel32, so offsets in the copy no longer
  // match those in the target after this instruction.
  ASSERT_EQ(jcc[0], 0x0f);
  EXPECT_EQ(jcc[1], 0x85);
  int32_t rel;
  std::memcpy(&rel, jcc + 2, 4);
  // The displacement counts from the end of the six bytes. With mov and dec copied unchanged, the
  // jne starts at 3 and the dec at 2, so rel is 2 - 9 = -7.
  EXPECT_EQ(jcc + 6 + rel, slot + t.new_offset[1]) << "jne goes to the copy of dec eax";
  EXPECT_EQ(t.tail_jump_dest, target + 5);
  using fastcall_fn = int(__attribute__((fastcall)) *)(int, int);
  // fastcall passes the first argument in ecx, which the mov at the start reads: 7 is counted down
  // to 0 and returned. The target is not patched here, so a branch into the original loop would
  // return 0 too; only the address check above tells the two apart.
  EXPECT_EQ(reinterpret_cast<fastcall_fn>(slot)(7, 0), 0) << "the copied loop runs to its end";
  VirtualFree(page, 0, MEM_RELEASE);
}

// Near the top of the address space a branch's destination wraps around past zero; the engine is
// built here to trap on the overflow of a pointer computation.
TEST(Trampoline, BranchTargetsWrapAroundTheAddressSpace) {
  auto* page = static_cast<uint8_t*>(
      VirtualAlloc(reinterpret_cast<void*>(0xda000000), 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  // The preferred address may be taken. Any other high page serves as well, because rel is
  // computed from the address actually obtained.
  if (!page)
    page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN,
                                              PAGE_EXECUTE_READWRITE));
  ASSERT_NE(page, nullptr);
  // The branch must go forward past the top of memory, so rel has to be positive as a signed
  // number. At 0x80100000 it is 0x7ffe0e27, still positive; for a page much lower it would turn
  // negative and the branch would go backward without wrapping.
  ASSERT_GE(reinterpret_cast<uintptr_t>(page), 0x80100000u) << "needs an address above 2 GB";
  const uint32_t dest = 0x000e0e2c;
  const uint32_t rel = dest - (reinterpret_cast<uint32_t>(page) + 5);  // e8 27 0e 0e 26 at 0xda000000
  page[0] = 0xe8;
  std::memcpy(page + 1, &rel, 4);
  // On the stack, since this trampoline is only inspected and never run.
  uint8_t slot[64];
  trampoline t;
  ASSERT_TRUE(trampoline_build(page, slot, sizeof slot, &t));
  // The tail jump goes to the function called, not to the instruction after the call as it would
  // for plain code.
  EXPECT_EQ(reinterpret_cast<uint32_t>(t.tail_jump_dest), dest);
  int32_t jmp_rel;
  std::memcpy(&jmp_rel, slot + 6, 4);
  // The displacement fills bytes 6 to 9 of the slot, so it counts from slot + 10. The sum is
  // unsigned and wraps modulo 2^32, as the processor's own does.
  EXPECT_EQ(reinterpret_cast<uint32_t>(slot) + 10 + static_cast<uint32_t>(jmp_rel), dest);
  VirtualFree(page, 0, MEM_RELEASE);
}

// The hook's jump can only cover a short function when the bytes after it, or the 5 above it,
// are padding; a page end after the function is not padding.
TEST(Trampoline, ShortFunctionAtTheEndOfExecutableMemory) {
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  DWORD old;
  // Any read beyond the first page now faults, so the builder has to notice the page end before it
  // looks for padding there.
  ASSERT_TRUE(VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old));
  uint8_t* target = pages + 4096 - 2;
  std::memset(pages, 0x55, 4096);
  target[0] = 0xf3;  // rep ret: two bytes, and the page ends right after them
  target[1] = 0xc3;
  uint8_t slot[64];
  trampoline t;
  EXPECT_FALSE(trampoline_build(target, slot, sizeof slot, &t)) << "no padding either side";
  // The jump needs five bytes, and these end right where the function begins. Only the bytes above
  // change between the two builds, so they alone turn the refusal into success.
  std::memset(target - 5, 0xcc, 5);
  ASSERT_TRUE(trampoline_build(target, slot, sizeof slot, &t)) << "int3 padding above";
  EXPECT_TRUE(t.patch_above);
  EXPECT_EQ(t.patch_at, target - 5);
  VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
