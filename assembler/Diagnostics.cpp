/*
 * Turns numbered errors and warnings into printed lines, and counts them. A code is looked up in
 * its catalogue, the argument is set into the text, and Report adds kind, number, file and line,
 * drops an immediate repeat, and prints. The place comes from one of three sources, tried in a
 * fixed order: the instruction table while it loads, a place the line map reports itself, or the
 * position of the pass traced back through expansions to a source line. BeginTable and EndTable
 * must bracket the table's loading, since they switch that choice and reset the counts.
 */
#include "Diagnostics.h"

#include <cstdio>
#include <cstring>

#include "Blocks.h"
#include "Listing.h"
#include "Position.h"
#include "Preprocessor.h"
#include "TextReader.h"

namespace {

// Numbers reach the text as strings too (see ErrorInt), so a single kind of slot serves all
// entries.
struct CatalogueEntry {
  int code;
  const char* text;  // at most one "%s", where the argument goes
};

// A code must be unique within its catalogue, because Lookup returns the first match. An entry
// without a slot ignores the argument, so callers pass "" there; entry 320 is nothing but the
// caller's text.
constexpr CatalogueEntry kErrors[] = {
    {100, "Cannot open file: \"%s\""},
    {101, "Number of lines in intermediate file exceeds %s"},
    {102, "Number of files included exceeds %s"},
    {103, "Unrecognized preprocessor directive \"#%s\""},
    {104, "Filename expected"},
    {105, "File already included: \"%s\""},
    {106, "Object file \"%s\" is a file the source reads; nothing is written"},
    {200, "Line is too long (max of %s chars)"},
    {201, "Label is too long (max of %s chars)"},
    {202, "Label required for ':'"},
    {203, "Invalid character '%s' in label"},
    {204, "Label cannot start with a number"},
    {205, "Duplicate label \"%s\" conflicts with previous definition"},
    {206, "Symbol table full (%s entries)\n"},
    {207, "Output buffer overflowed (max of %s bytes)"},
    {208, "Invalid character '%s' in external symbol"},
    {209, "External symbol used with non-arithmetic operator"},
    {210, "Multiple external symbols used in expression"},
    {211, "Cannot use external symbols in data declarations"},
    {212, "External symbol cannot be used as 8 bit constant"},
    {213, "Relative jump too long"},
    {214, "Relocatable code cannot be generated for local expression"},
    {215, "External symbol cannot be the target of a relative jump"},
    {216, "Symbol not defined: \"%s\""},
    {217, "Relative symbol cannot be used as 8 bit constant"},
    {218, "Cannot pad backwards"},
    {219, "Cannot open binary file: \"%s\""},
    {220, "Local label too long when expanded"},
    {221, "No top-level public label for local label"},
    {222, "Data declaration size must evaluate to a constant"},
    {223, "Pad value must evaluate to a constant"},
    {224, "Too many external symbols (max of %s)"},
    {225, "Label \"%s\" moved between passes; declare external symbols before their use"},
    {226, "Bank must be a constant from 0 to %s"},
    {227, "Bank given twice; a source names at most one bank"},
    {228, "Bank must be named before the first byte of code or data"},
    {229, "Label \"%s\" lies before the start of the object (its offset is negative)"},
    {300, "Invalid expression: \"%s\""},
    {301, "Division by 0"},
    {302, "No opening '('"},
    {303, "No closing ')'"},
    {304, "Invalid character constant in expression"},
    {305, "Unrecognized directive: \".%s\""},
    {306, "Value or expression expected"},
    {307, "Invalid escape sequence: \\%s"},
    {308, "No closing quote in string"},
    {320, "%s"},
    {321, "Condition or count cannot use an external symbol"},
    {322, "\".%s\" without its .if in this file or expansion"},
    {323, "Second .else for the .if at line %s"},
    {324, ".elif after the .else for the .if at line %s"},
    {325, "\".%s\" is not closed before the end of its file or expansion"},
    {326, "Conditions nested too deeply (max of %s)"},
    {327, "Macro name \"%s\" is a mnemonic, a directive or a macro already"},
    {328, "Name expected: \"%s\""},
    {329, "Macro definition inside a macro or .rept body"},
    {330, "\".%s\" without its .macro or .rept"},
    {331, "Too many macros (max of %s)"},
    {332, "Wrong number of arguments for macro %s"},
    {333, "Too many macro parameters (max of %s)"},
    {334, "Parameter \"%s\" named twice"},
    {335, "Expansions nested too deeply (max of %s)"},
    {336, "Number of lines with expansions exceeds %s"},
    {337, "Repetition count cannot be negative"},
    {338, "\".%s\" must stand alone on its line, without a label"},
    {339, "Macro \"%s\" must be the only statement of its line"},
    {400, "Unable to open instruction table file \"%s\""},
    {401, "Error parsing instruction table file"},
    {402, "Opcode size must be between 1 and %s bytes"},
    {403, "Line exceeds %s characters"},
    {404, "Unrecognized instruction: \"%s\""},
    {405, "Unrecognized argument format for \"%s\" instruction"},
    {406, "Maximum of %s instructions in table exceeded"},
    {407, "External relocation not supported for instruction"},
    {408, "No memory operand form for \"%s\" instruction: an operand wholly in parentheses is a memory operand"},
};

// Error 225 for a constant that read `$`: its value, not a label, moved.
constexpr char kConstantChanged[] =
    "Constant \"%s\" changed between passes; declare external symbols before their use";

// Error 217 for an address as a byte item: the byte form to write instead.
constexpr char kAddressInData[] =
    "Relative symbol cannot be used as 8 bit constant; write \"%s&$FF\" for its low byte";

// Warnings are numbered apart from errors: 200 here is a duplicate label, while error 200 is a
// line that is too long.
constexpr CatalogueEntry kWarnings[] = {
    {200, "Duplicate label \"%s\""},
    {201, "Symbol table entry truncated to 16 bits"},
    {202, "Label \"%s\" is the name of an instruction; statements must be indented"},
    {300, "Value truncated to 16 bits"},
    {301, "Value truncated to 8 bits"},
    {320, "%s"},
    {400, "Argument value truncated to 16 bits"},
    {401, "Argument value truncated to 8 bits"},
    {402, "Illegal bit value"},
};

// N is deduced from the array, so one function serves both catalogues whatever their lengths.
template <size_t N>
const char* Lookup(const CatalogueEntry (&catalogue)[N], int code) {
  for (const auto& entry : catalogue)
    if (entry.code == code) return entry.text;
  return "Internal error %s";  // no caller passes a code outside the catalogues
}

// Puts `argument` in place of the template's "%s"; the result is cut to
// the buffer's capacity.
void FillTemplate(char* out, size_t capacity, const char* templ, const char* argument) {
  // The template is searched, not used as a format string, so a percent sign in the argument or
  // elsewhere in the template is printed as it stands.
  const char* slot = strstr(templ, "%s");
  if (slot == nullptr) {
    CopyText(out, capacity, templ);
    return;
  }
  // The text before the slot, the argument, then what follows the two characters of "%s". For
  // error 100 with a.asm, the first 19 characters are copied, then a.asm, then the closing quote.
  if (snprintf(out, capacity, "%.*s%s%s", static_cast<int>(slot - templ), templ, argument, slot + 2) < 0)
    out[0] = '\0';
}

}  // namespace

// The caller passes the memory and counter of its own kind, so a warning between two equal errors
// does not make the second one count again. Errors A, B, A count as three, since only the latest
// line is kept. `lastLine` must hold kMessageCapacity bytes, as the whole buffer is copied into
// it.
void CDiagnostics::Report(const char* kind, const char* catalogueText, int code, char* lastLine, int& lastFrame,
                          int& count) {
  char line[kMessageCapacity];
  // A line longer than the buffer is cut, as are the lines it is compared with.
  if (snprintf(line, sizeof line, "%s #%i in %s, line %i: %s", kind, code, CurrentFile(),
               CurrentLine(), catalogueText) < 0)
    line[0] = '\0';
  // The same line in another expansion is another diagnostic.
  const int frame = CurrentFrame();
  if (strcmp(line, lastLine) != 0 || frame != lastFrame) {
    fputs(line, stdout);
    fputc('\n', stdout);
    ++count;
    // The second pass's diagnostics also go under their line in the listing.
    if (listing_.IsOpen()) listing_.AddDiagnostic(line);
    // Called inside the branch, so a dropped repeat prints no expansion lines either. These lines
    // add nothing to the count and are not remembered for the comparison.
    ReportExpansions(frame);
  }
  memcpy(lastLine, line, sizeof line);
  lastFrame = frame;
}

int CDiagnostics::CurrentFrame() const {
  // The table's lines lie in no expansion, and the position does not describe them, so they get
  // frame 0.
  return tableBeingLoaded_[0] != '\0' ? 0 : blocks_.PositionOf(position_.Line()).frame;
}

// One line per expansion the diagnostic's line lies in, the innermost
// first: the macro and the line that invoked it, or the .rept and the
// iteration.
void CDiagnostics::ReportExpansions(int frame) {
  // Frame 0 ends the chain of parents. The depth test bounds the walk as well, at kMaxDepth + 1
  // lines.
  for (int depth = 0; frame != 0 && depth <= CSourceBlocks::kMaxDepth; ++depth) {
    const CSourceBlocks::FrameRecord& record = blocks_.Frame(frame);
    const char* file = lineMap_.GetFileName(record.callSourceLine);
    const int number = lineMap_.GetLineNumber(record.callSourceLine);
    // Twice the usual capacity, as a macro name and a file name may both go in; anything longer is
    // cut.
    char line[2 * kMessageCapacity];
    // A negative macro index marks a .rept frame, for which the iteration is shown instead of a
    // name.
    if (record.macro >= 0)
      snprintf(line, sizeof line, "    in macro %s, invoked in %s, line %i", blocks_.MacroName(record.macro), file,
               number);
    else
      snprintf(line, sizeof line, "    in iteration %i of the .rept in %s, line %i", static_cast<int>(record.iteration),
               file, number);
    fputs(line, stdout);
    fputc('\n', stdout);
    if (listing_.IsOpen()) listing_.AddDiagnostic(line);
    frame = record.parent;
  }
}

void CDiagnostics::Error(int code, const char* text) {
  char message[kMessageCapacity];
  FillTemplate(message, sizeof message, Lookup(kErrors, code), text);
  Report("Error", message, code, lastErrorLine_, lastErrorFrame_, errorCount_);
}

// Passes by the catalogue for the wording but keeps code 225 and the error memory, so it is
// counted and compared like any other error.
void CDiagnostics::ErrorConstantChanged(const char* name) {
  char message[kMessageCapacity];
  FillTemplate(message, sizeof message, kConstantChanged, name);
  Report("Error", message, 225, lastErrorLine_, lastErrorFrame_, errorCount_);
}

// For " table+1 " the advice reads "(table+1)&$FF", the parentheses making the mask apply to the
// whole item; for a lone `$` it reads "$&$FF".
void CDiagnostics::ErrorAddressInData(const char* item) {
  // The item as written, blanks around it dropped; in parentheses unless it
  // is one name or `$`.
  while (*item == ' ') ++item;
  size_t length = strlen(item);
  while (length > 0 && item[length - 1] == ' ') --length;
  // An item of blanks alone has length 0 and is not single, so it is shown as "()".
  bool single = length > 0;
  for (size_t i = 0; i < length; ++i) single = single && (IsNameChar(item[i]) || (item[i] == '$' && length == 1));
  char written[kMessageCapacity];
  // The precision leaves out the trailing blanks without changing the caller's text.
  if (snprintf(written, sizeof written, single ? "%.*s" : "(%.*s)", static_cast<int>(length), item) < 0)
    written[0] = '\0';
  char message[kMessageCapacity];
  FillTemplate(message, sizeof message, kAddressInData, written);
  Report("Error", message, 217, lastErrorLine_, lastErrorFrame_, errorCount_);
}

void CDiagnostics::ErrorInt(int code, int number) {
  // Room for the longest 32-bit value, -2147483648, which takes 11 characters and the terminator.
  char text[16];
  snprintf(text, sizeof text, "%i", number);
  Error(code, text);
}

// Warnings have a counter of their own and leave HasErrors false, so the second pass still runs;
// CAssembly::Assemble then refuses to write the object if any were counted.
void CDiagnostics::Warning(int code, const char* text) {
  char message[kMessageCapacity];
  FillTemplate(message, sizeof message, Lookup(kWarnings, code), text);
  Report("Warning", message, code, lastWarningLine_, lastWarningFrame_, warningCount_);
}

void CDiagnostics::Message(const char* format, const char* text) {
  // Quiet silences these lines alone; errors and warnings do not test it.
  if (quiet_) return;
  char line[kMessageCapacity];
  FillTemplate(line, sizeof line, format, text);
  fputs(line, stdout);
  fputc('\n', stdout);
}

// A non-empty name is itself the sign that a table is loading, tested by CurrentFile, CurrentLine
// and CurrentFrame. The line starts at 0 and moves with NextTableLine.
void CDiagnostics::BeginTable(const char* path) {
  CopyText(tableBeingLoaded_, sizeof tableBeingLoaded_, path);
  tableLine_ = 0;
}

void CDiagnostics::EndTable() {
  tableBeingLoaded_[0] = '\0';
  // Clears whatever was counted so far, so this must come before the source is processed.
  errorCount_ = warningCount_ = 0;
}

const char* CDiagnostics::CurrentFile() const {
  if (tableBeingLoaded_[0] != '\0') return tableBeingLoaded_;
  if (const char* file = lineMap_.ReportedFile()) return file;
  return lineMap_.GetFileName(blocks_.PositionOf(position_.Line()).sourceLine);
}

// Tests the same sources in the same order as CurrentFile; if the two differed, a diagnostic would
// pair one file's name with another's line number.
int CDiagnostics::CurrentLine() const {
  if (tableBeingLoaded_[0] != '\0') return tableLine_;
  if (lineMap_.ReportedFile() != nullptr) return lineMap_.ReportedLine();
  return lineMap_.GetLineNumber(blocks_.PositionOf(position_.Line()).sourceLine);
}
