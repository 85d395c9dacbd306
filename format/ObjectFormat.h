// The relocatable object file (".ovesk"): the one contract between Veskasm,
// which writes it, and Vesklink, which reads it with a reader of its own.
// This header holds only the layout's constants; each program writes or
// reads the layout with code of its own.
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
//   the byte before it is the instruction's one-byte opcode, which a far
//   reference rewrites, and the byte after the operand is a zero
//   placeholder into which the linker writes the bank of a far reference.
//
// Public symbol record:
//   name length L (1 byte), L name bytes, a 0 terminator (1 byte),
//   value (u16): the code offset of the label.
//
// Every u16 is stored low byte first and holds the low 16 bits of the value.
//
// Sections. Fields 1 to 10 are a whole object by themselves (an object may
// end there): a reader that stops after the line records still reads every
// object. What follows the last line record
// is a sequence of sections, to the end of the file:
//
//   tag        4 bytes      0xF5 0x56 0x4B, then the kind byte
//   version    1 byte       1
//   count C    u16          number of records
//   records    C records    laid out by the kind
//
// Once the bytes after the line records begin with the three prefix bytes,
// every byte up to the end of the file belongs to a valid section; a reader
// refuses an unknown kind or version, a cut or malformed record and a kind
// that comes twice. Bytes after the line records that do not begin with the
// prefix are no sections and are not read;
// a file that ends after the first one or two prefix bytes is a cut section.
//
// Symbol section (kind 'S', written by the assembler after the line records
// of every object, also with 0 records): every label and every '=' constant
// of the object, in definition order; external symbols are not in it.
// Symbol record:
//   name length L (1 byte), L name bytes, a 0 terminator (1 byte): the name
//     as written; for a local label its local part with its '@' ("@loop")
//   value (4 bytes, signed, low byte first): the code offset of a label, the
//     value of a constant
//   flags (1 byte): kSymbolLabel, kSymbolPublic, kSymbolLocal,
//     kSymbolRelocatable, kSymbolExternalBased; no other bit is set
//   parent name (only with kSymbolLocal): length, bytes, 0 terminator; the
//     top-level label that the local name belongs to
//   external name (only with kSymbolExternalBased): length, bytes, 0
//     terminator; the external symbol whose address the constant adds to
//     its value
// A label is never relocatable-flagged (it always moves with its object) and
// lies at an offset from 0 to the code size; a local symbol is never public.
//
// The reference section (kind 'R'), written only when it has records: the
// references that field 4 and field 6 cannot express. Record (7 bytes):
//   kind (1 byte)    1: a 16-bit word holding an external symbol's address
//                       plus the addend in the code (plain only: no bank
//                       byte follows, the far rewrite never touches it);
//                    2: the high byte of A; 3: the low byte of A, where A
//                       is a local address or an external symbol plus a
//                       constant
//   offset (u16)     of the word's low byte, or of the byte
//   value (u16)      kind 1: the addend, as the code word holds it;
//                    kinds 2 and 3: the full 16-bit value of A
//                    (object-relative for a local address), which the high
//                    byte needs for its carry
//   symbol (u16)     index into the external symbol records (field 6; an
//                    external used only here is listed there with 0
//                    references), or FFFF for a local address (kinds 2, 3)
// Kind 1: the linker adds the symbol's address to the code word, as for a
// field-6 reference that stays plain. Kinds 2 and 3: it computes A's 16-bit
// address as for a plain 16-bit reference (A plus the object's offset, or
// plus the symbol's address) and writes its chosen byte over the code byte.
// References resolve plainly only: the symbol must lie in bank 0 or in the
// referencing object's bank.
//
// The bank section (kind 'B'), written only by a source with `.bank N`:
// exactly 1 record of 1 byte, the bank (0 to kHighestBank) the object is to
// be placed in. An object without it is placed by the linker where it fits.
// In an object that names bank N >= 1, its labels are addresses as the CPU
// sees them with the bank selected: the linker adds $4000 to their offset
// in the bank for every plain use.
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

// Sections after the line records.
inline constexpr unsigned char kSectionPrefix[3] = {0xF5, 0x56, 0x4B};
inline constexpr unsigned char kSymbolSection = 'S';
inline constexpr unsigned char kReferenceSection = 'R';
inline constexpr unsigned char kBankSection = 'B';
inline constexpr unsigned char kSectionVersion = 1;
// Tag, version and count.
inline constexpr int kSectionHeaderSize = 7;

// Records of the symbol section: one per label and constant, so no more than
// the assembler's symbol table holds.
inline constexpr int kSymbolCapacity = 16384;

// Flags of a symbol record.
inline constexpr unsigned char kSymbolLabel = 0x01;          // an address label; else a constant
inline constexpr unsigned char kSymbolPublic = 0x02;         // exported with "::"
inline constexpr unsigned char kSymbolLocal = 0x04;          // a local name; its parent follows
inline constexpr unsigned char kSymbolRelocatable = 0x08;    // a constant that is a code offset
inline constexpr unsigned char kSymbolExternalBased = 0x10;  // a constant plus an external's address
inline constexpr unsigned char kSymbolFlagsKnown = 0x1F;

// Records of the reference section: their kinds, the symbol index of a
// local address, the record size, and the most one object holds (one per
// code byte).
inline constexpr unsigned char kReferenceWord = 1;
inline constexpr unsigned char kReferenceHighByte = 2;
inline constexpr unsigned char kReferenceLowByte = 3;
inline constexpr int kReferenceLocal = 0xFFFF;
inline constexpr int kReferenceRecordSize = 7;
inline constexpr int kReferenceCapacity = kCodeCapacity;

// The bank section: its one record, and the highest bank it may name.
inline constexpr int kBankRecordCount = 1;
inline constexpr int kHighestBank = 127;

}  // namespace vesk::objfmt
