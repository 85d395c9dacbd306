// The relocatable object file (".ovesk"): the one contract between Veskasm,
// which writes it, and Vesklink, which reads it with a reader of its own.
// This header holds only the layout's constants; neither program shares code
// with the other at run time.
//
// Every object is assembled as if it began at address 0: all addresses in
// the file are offsets from the object's first code byte. There is no
// signature, version or header. Fields follow one another with nothing in
// between, in this order:
//
//   #  field                      width        content
//   1  code size N                u16          number of code bytes
//   2  code                       N bytes      the object's code
//   3  local relocation count R   u16
//   4  local relocations          R x u16      offset of the low byte of a
//                                              16-bit word holding an address
//                                              inside the object
//   5  external symbol count E    u16
//   6  external symbol records    E records    in order of first reference
//   7  public symbol count P      u16
//   8  public symbol records      P records    in definition order
//   9  line count M               u16
//  10  line records               M x 4 bytes  line (u16), then offset (u16)
//
// External symbol record:
//   name length L (1 byte), L name bytes, a 0 terminator (1 byte),
//   reference count K (u16), K reference offsets (u16 each). A reference
//   offset is the low byte of a 16-bit operand whose value is the addend;
//   the byte before it is the instruction's one-byte opcode (0x21, 0xC3 or
//   0xCD), and the byte after the operand is a zero placeholder into which
//   the linker writes the bank of a far reference.
//
// Public symbol record:
//   name length L (1 byte), L name bytes, a 0 terminator (1 byte),
//   value (u16): the code offset of the label.
//
// Every u16 is stored low byte first and holds the low 16 bits of the value.
#pragma once

namespace vesk::objfmt {

// Code bytes per object; also the size of one ROM bank.
inline constexpr int kCodeCapacity = 16384;

// Longest symbol name, without its terminator.
inline constexpr int kNameMaxLength = 63;

// Offsets per relocation list (local relocations, or the references to one
// external symbol): every entry covers a 16-bit word of its own.
inline constexpr int kRelocCapacity = 8192;

// External symbols one object may reference (the assembler's builder holds
// list 0 for local relocations plus 511 lists for external symbols).
inline constexpr int kMaxExternalSymbols = 511;

// Public symbols and line records one object may carry.
inline constexpr int kPublicCapacity = 16384;
inline constexpr int kLineCapacity = 16384;

// Bytes of one line record.
inline constexpr int kLineRecordSize = 4;

}  // namespace vesk::objfmt
