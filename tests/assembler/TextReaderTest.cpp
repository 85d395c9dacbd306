// The block reader must cut lines exactly as a plain reader of one
// character at a time does, CR LF line ends and lone CRs included, wherever
// the block boundaries fall.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TextReader.h"

namespace {

struct Piece {
  std::string text;
  bool newline;
  bool operator==(const Piece&) const = default;
};

FILE* OpenText(const std::string& contents) {
  FILE* f = tmpfile();
  fwrite(contents.data(), 1, contents.size(), f);
  rewind(f);
  return f;
}

// The reference: one getc per character; a CR right before LF belongs to
// the line end.
int ReadLineByCharacter(FILE* file, char* buffer, int capacity, bool& newline) {
  newline = false;
  int length = 0;
  while (length < capacity - 1) {
    int c = getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      int next = getc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, file);
      }
    }
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') {
      newline = true;
      break;
    }
  }
  buffer[length] = '\0';
  return length;
}

std::vector<Piece> ByCharacter(const std::string& contents, int capacity, bool& atEnd) {
  CFile f(OpenText(contents));
  std::vector<Piece> pieces;
  std::vector<char> buffer(static_cast<size_t>(capacity));
  bool newline = false;
  while (int n = ReadLineByCharacter(f.get(), buffer.data(), capacity, newline))
    pieces.push_back({std::string(buffer.data(), static_cast<size_t>(n)), newline});
  atEnd = feof(f.get()) != 0;
  return pieces;
}

std::vector<Piece> ByBlock(const std::string& contents, int capacity, bool& atEnd) {
  CFile f(OpenText(contents));
  CTextReader reader(f.get());
  std::vector<Piece> pieces;
  std::vector<char> buffer(static_cast<size_t>(capacity));
  bool newline = false;
  while (int n = reader.ReadLine(buffer.data(), capacity, newline))
    pieces.push_back({std::string(buffer.data(), static_cast<size_t>(n)), newline});
  atEnd = reader.HitEnd();
  return pieces;
}

// NextLine, taking every other piece with ReadLine: the line ends put back,
// the pieces must be those of ReadLine alone.
std::vector<Piece> ByBlockInPlace(const std::string& contents, int capacity, bool& atEnd) {
  CFile f(OpenText(contents));
  CTextReader reader(f.get());
  std::vector<Piece> pieces;
  std::vector<char> buffer(static_cast<size_t>(capacity));
  bool newline = false;
  for (bool inPlace = true;; inPlace = !inPlace) {
    int n = 0;
    const char* line = buffer.data();
    if (inPlace) {
      line = reader.NextLine(buffer.data(), capacity, n, newline);
      if (n == 0 && !newline) break;
      EXPECT_EQ(static_cast<size_t>(n), strlen(line));
    } else {
      n = reader.ReadLine(buffer.data(), capacity, newline);
      if (n == 0) break;
      if (newline) --n;
    }
    pieces.push_back({std::string(line, static_cast<size_t>(n)) + (newline ? "\n" : ""), newline});
  }
  atEnd = reader.HitEnd();
  return pieces;
}

// Lines of 1 to 61 characters, 30,000 bytes in all.
std::string ManyShortLines(const std::string& lineEnd) {
  std::string text;
  for (int i = 0; text.size() < 30000; ++i) text += std::string(static_cast<size_t>(1 + i * 7 % 61), 'a' + i % 26) + lineEnd;
  return text;
}

TEST(TextReader, CutsLinesAsTheCharacterReaderDoes) {
  const std::string block(4096, 'x');
  const std::vector<std::string> inputs = {
      "",
      "one\ntwo\n",
      "last line without a break",
      "crlf\r\nends\r\n",
      "lone\rcr\n",
      "cr at the end\r",
      "\r\n\r\n\n",
      std::string(4095, 'a') + "\r\n" + "next\n",  // CR LF across a block boundary
      std::string(4094, 'a') + "\r\r\n",
      block + block + "tail",
      std::string(1022, 'b') + "\n" + std::string(1023, 'c') + "\n" + std::string(1030, 'd') + "\r\n",
      ManyShortLines("\n"),  // a line across every boundary of the reader's block
      ManyShortLines("\n") + "x\r\n" + ManyShortLines("\r\n"),  // a CR only from the middle on
      std::string(8191, 'e') + "\nnext\n",  // a line ends where the block does
      std::string(8191, 'f') + "\r\nnext\n",
      std::string(5000, 'g') + "\n" + std::string(5000, 'h') + "\n" + std::string(9000, 'i') + "\n",
  };
  for (int capacity : {2, 5, 1024, 65535}) {
    for (const auto& input : inputs) {
      bool charEnd = false;
      bool blockEnd = false;
      auto expected = ByCharacter(input, capacity, charEnd);
      auto actual = ByBlock(input, capacity, blockEnd);
      EXPECT_EQ(expected, actual) << "capacity " << capacity << ", input of " << input.size() << " bytes";
      EXPECT_EQ(charEnd, blockEnd) << "capacity " << capacity << ", input of " << input.size() << " bytes";
      bool inPlaceEnd = false;
      EXPECT_EQ(expected, ByBlockInPlace(input, capacity, inPlaceEnd))
          << "in place, capacity " << capacity << ", input of " << input.size() << " bytes";
      EXPECT_EQ(charEnd, inPlaceEnd) << "in place, capacity " << capacity;
    }
  }
}

}  // namespace
