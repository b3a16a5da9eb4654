// The TIFF/EXIF directory reader over directories built here in both byte
// orders: sizes, strips and tiles, times, the limits, loops, the maker note and
// the interoperability walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/tiff_ifd.h"
#include "picture_test_support.h"

using namespace picture_test;

namespace {

// One directory entry, which AddIfd writes as 12 bytes: tag, type, count and the value field.
// `value` goes out as one 32-bit number in the data's byte order, so a single inline SHORT has to
// pass through Short() first. `count` is wider than the 32 bits stored so that a case can say -2
// plainly.
struct Field {
  uint16_t tag;
  uint16_t type;
  int64_t count;
  uint32_t value;
};

// TIFF data under construction: the header, then whatever is appended.
class TiffData {
 public:
  // Eight header bytes with the first-IFD offset left at 0. The tests hand the IFD's offset to
  // ReadChain instead, so nothing here depends on that field.
  explicit TiffData(bool bigEndian) : bigEndian_(bigEndian) {
    bytes = bigEndian ? Hex("4D4D 002A 00000000") : Hex("4949 2A00 00000000");
  }
  bool bigEndian() const { return bigEndian_; }

  // Overwrites bytes already there, or grows the data with zeros when `at` lies past its end.
  // 0x0102 becomes 01 02 in big-endian data and 02 01 in little-endian data.
  void Put16(size_t at, uint16_t v) {
    if (bytes.size() < at + 2) bytes.resize(at + 2);
    for (int i = 0; i < 2; ++i) bytes[at + i] = static_cast<uint8_t>(bigEndian_ ? v >> (8 - 8 * i) : v >> (8 * i));
  }
  void Put32(size_t at, uint32_t v) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bigEndian_ ? v >> (24 - 8 * i) : v >> (8 * i));
  }
  // The value field of one SHORT stored in its entry.
  uint32_t Short(uint16_t v) const { return bigEndian_ ? uint32_t{v} << 16 : v; }

  // Pads to an even offset before appending and returns where the data itself starts, after any
  // pad byte. Results are offsets rather than pointers, so they stay valid when later appends
  // reallocate `bytes`.
  uint32_t Append(const std::vector<uint8_t>& data) {
    if (bytes.size() % 2) bytes.push_back(0);
    const uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return at;
  }
  // Stores a terminating NUL, which an ASCII entry's count includes: a 19-character date is
  // entered with count 20.
  uint32_t AppendText(const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return Append(data);
  }
  // Reserves zeroed room first, then fills it through Put32 so that each value gets the data's
  // byte order.
  uint32_t AppendLongs(const std::vector<uint32_t>& values) {
    const uint32_t at = Append(std::vector<uint8_t>(values.size() * 4));
    for (size_t i = 0; i < values.size(); ++i) Put32(at + 4 * i, values[i]);
    return at;
  }
  uint32_t AppendShorts(const std::vector<uint16_t>& values) {
    const uint32_t at = Append(std::vector<uint8_t>(values.size() * 2));
    for (size_t i = 0; i < values.size(); ++i) Put16(at + 2 * i, values[i]);
    return at;
  }
  // An IFD of `fields` followed by `next`; returns its offset.
  uint32_t AddIfd(const std::vector<Field>& fields, uint32_t next = 0) {
    // Two bytes of entry count, 12 per entry and four for the next-IFD offset: 18 bytes for a
    // single entry.
    const uint32_t at = Append(std::vector<uint8_t>(2 + 12 * fields.size() + 4));
    Put16(at, static_cast<uint16_t>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      const size_t e = at + 2 + 12 * i;
      Put16(e, fields[i].tag);
      Put16(e + 2, fields[i].type);
      // The cast keeps the low 32 bits, so a count of -2 is stored as FFFFFFFE.
      Put32(e + 4, static_cast<uint32_t>(fields[i].count));
      Put32(e + 8, fields[i].value);
    }
    SetNext(at, next);
    return at;
  }
  // Reads the entry count back from the bytes to find the link field, so `ifd` must be an IFD
  // already added. This is how an IFD gets linked to one appended after it, whose offset was
  // unknown when the first was written.
  void SetNext(uint32_t ifd, uint32_t next) {
    const uint16_t n = bigEndian_ ? static_cast<uint16_t>(bytes[ifd] << 8 | bytes[ifd + 1])
                                  : static_cast<uint16_t>(bytes[ifd] | bytes[ifd + 1] << 8);
    Put32(ifd + 2 + 12 * n, next);
  }

  std::vector<uint8_t> bytes;

 private:
  bool bigEndian_;
};

// What one reading produced. `error` is empty when nothing was thrown; otherwise `info` and
// `extent` keep whatever was gathered before the exception.
struct Read {
  PictureInfo info;
  TiffExtent extent;
  std::string error;
};

// Turns a MalformedPictureException into text so that tests can compare messages. Any other
// exception passes through and fails the test.
Read ReadChain(const TiffData& t, uint32_t ifd, PictureInfo start = {}) {
  Read r;
  r.info = start;
  SpanBytes bytes{ByteSpan(t.bytes)};
  try {
    ReadIfdChain(bytes, t.bigEndian(), ifd, r.info, &r.extent);
  } catch (const MalformedPictureException& e) {
    r.error = e.what();
  }
  return r;
}

// TIFF value types. A value field holds four bytes, so three SHORTs (6 bytes) or two LONGs (8
// bytes) are stored elsewhere and the entry holds their offset.
enum : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, UNDEFINED = 7, SSHORT = 8, IFD = 13 };

// The parameter is the byte order, true for big-endian; the tests pass it to every TiffData they
// build.
class TiffIfd : public ::testing::TestWithParam<bool> {};

TEST_P(TiffIfd, SizeStripsAndWhereTheDataEnds) {
  TiffData t(GetParam());
  const uint32_t offsets = t.AppendLongs({1000, 3000, 2000});
  const uint32_t counts = t.AppendShorts({900, 100, 1500});  // the furthest strip is not the last one
  const uint32_t make = t.AppendText("QUORVEL CAMERA WORKS");
  const uint32_t ifd = t.AddIfd({{256, SHORT, 1, t.Short(640)},
                                 {257, LONG, 1, 480},
                                 {271, ASCII, 21, make},
                                 {272, ASCII, 4, 0},  // "QZ7" stored in the entry itself
                                 {273, LONG, 3, offsets},
                                 {279, SHORT, 3, counts}});
  // Value field of the fourth entry (index 3): 2 count bytes, three entries of 12, then 8 bytes
  // into the entry. The letters are written one by one because text has no byte order, and the
  // cleared fourth byte serves as the NUL.
  t.Put32(ifd + 2 + 12 * 3 + 8, 0);
  t.bytes[ifd + 2 + 12 * 3 + 8] = 'Q';
  t.bytes[ifd + 2 + 12 * 3 + 9] = 'Z';
  t.bytes[ifd + 2 + 12 * 3 + 10] = '7';
  const Read r = ReadChain(t, ifd);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.info.width, 640);
  EXPECT_EQ(r.info.height, 480);
  EXPECT_EQ(r.info.make, "QUORVEL CAMERA WORKS");
  EXPECT_EQ(r.info.model, "QZ7");
  // The two maxima are taken independently: 3000 belongs to the second strip, 1500 to the third.
  EXPECT_EQ(r.info.maxStripOffset, 3000u);
  EXPECT_EQ(r.info.maxStripByteCount, 1500u);
  EXPECT_EQ(r.extent.imageDataEnd, 3500u);  // 2000 + 1500, not 3000 + 1500
  // The IFD was appended last, so its end is the end of the data. Strip data is not counted here:
  // it reaches 3500, far past this small buffer, and that is no error.
  EXPECT_EQ(r.extent.dataEnd, t.bytes.size());
}

// The tiles end at 9000, 11000, 9000 and 11500, and the JPEG data of the second IFD at 20000 +
// 1234 = 21234, the furthest of both directories. Tile offsets do not count as strip offsets, so
// maxStripOffset stays 0.
TEST_P(TiffIfd, TilesAndJpegInterchangeDataLocateImageData) {
  TiffData t(GetParam());
  const uint32_t offsets = t.AppendLongs({5000, 9000, 7000, 11000});
  const uint32_t counts = t.AppendLongs({4000, 2000, 2000, 500});
  const uint32_t ifd0 = t.AddIfd({{322, SHORT, 1, t.Short(64)}, {324, LONG, 4, offsets}, {325, LONG, 4, counts}});
  const uint32_t ifd1 = t.AddIfd({{513, LONG, 1, 20000}, {514, LONG, 1, 1234}});
  t.SetNext(ifd0, ifd1);
  const Read r = ReadChain(t, ifd0);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.extent.imageDataEnd, 21234u);
  EXPECT_EQ(r.info.maxStripOffset, 0u);
}

// The width sits in the last entry, so 77 shows that all 5460 entries were walked. With one entry
// more the width stays 0, and no error is raised.
TEST_P(TiffIfd, EntryCountLimit) {
  for (uint32_t n : {5460u, 5461u}) {
    TiffData t(GetParam());
    std::vector<Field> fields(n - 1, Field{254, LONG, 1, 0});
    fields.push_back({256, LONG, 1, 77});
    const Read r = ReadChain(t, t.AddIfd(fields));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.info.width, n == 5460 ? 77 : 0) << n;
  }
}

TEST_P(TiffIfd, TypeCountAndNextIfdChecks) {
  struct Case {
    Field field;
    uint32_t next;
    const char* error;
  };
  // For the unknown tag 999 the rows lie on both sides of each limit: types 13 and 20 fail while 0
  // and 21 pass, and type 20 fails with count 10000 but passes with 10001. A count of -1 is
  // tolerated, -2 is not. A next offset of 50,000,000 lies far outside the data, yet only a larger
  // one is an error.
  const Case cases[] = {
      {{999, 13, 1, 0}, 0, "Unknown value type"},
      {{999, 13, 0, 0}, 0, ""},
      {{999, 20, 10000, 0}, 0, "Unknown value type"},
      {{999, 20, 10001, 0}, 0, ""},
      {{999, 21, 1, 0}, 0, ""},
      {{999, 0, 1, 0}, 0, ""},
      {{254, 15, 1, 0}, 0, ""},  // a known tag is not checked
      {{271, 15, 1, 0}, 0, "Unknown value type"},
      {{999, LONG, -2, 0}, 0, "bad numvalues"},
      {{999, LONG, -1, 0}, 0, ""},
      {{273, LONG, -1, 0}, 0, ""},
      {{273, 0, 2, 0}, 0, "Unknown value type"},  // values of an undefined type cannot be read
      {{999, LONG, 1, 0}, 50'000'001, "invalid NextIFDoffset"},
      {{999, LONG, 1, 0}, 50'000'000, ""},
      {{999, LONG, 1, 0}, 0x80000000u, ""},  // negative: the chain ends
  };
  for (const Case& c : cases) {
    TiffData t(GetParam());
    const Read r = ReadChain(t, t.AddIfd({c.field}, c.next));
    EXPECT_EQ(r.error, c.error) << c.field.tag << " type " << c.field.type << " count " << c.field.count << " next "
                                << c.next;
  }
}

TEST_P(TiffIfd, DateTimeAndTheOriginalDate) {
  TiffData t(GetParam());
  const uint32_t date = t.AppendText("2003:07:15 09:05:30");
  const uint32_t original = t.AppendText("2001:02:03 04:05:06");
  const uint32_t later = t.AppendText("2004:12:31 23:59:58");
  const uint32_t exif = t.AddIfd({{36867, ASCII, 20, original}});
  // DateTime, then the Exif IFD's DateTimeOriginal: the DateTime stays.
  uint32_t ifd0 = t.AddIfd({{306, ASCII, 20, date}, {34665, LONG, 1, exif}});
  EXPECT_EQ(TimeText(ReadChain(t, ifd0).info.pictureTime), "2003/7/15 9:05:30");
  // Without a DateTime the original date is taken.
  ifd0 = t.AddIfd({{34665, LONG, 1, exif}});
  EXPECT_EQ(TimeText(ReadChain(t, ifd0).info.pictureTime), "2001/2/3 4:05:06");
  // A later DateTime (in the next IFD) replaces an earlier one.
  ifd0 = t.AddIfd({{306, ASCII, 20, date}});
  // The second IFD is appended after ifd0, so the link points forward; a link pointing backward
  // would end the chain before the later date was seen.
  t.SetNext(ifd0, t.AddIfd({{306, ASCII, 20, later}}));
  EXPECT_EQ(TimeText(ReadChain(t, ifd0).info.pictureTime), "2004/12/31 23:59:58");
  // A text that is no date leaves the time as it was.
  const uint32_t blank = t.AppendText("    :  :     :  :  ");
  ifd0 = t.AddIfd({{306, ASCII, 20, blank}});
  // "0" is how a time that was never set prints.
  EXPECT_EQ(TimeText(ReadChain(t, ifd0).info.pictureTime), "0");
}

TEST_P(TiffIfd, LoopsAndNestingEndWithoutError) {
  TiffData t(GetParam());
  // IFD0 points to itself as its Exif IFD and as a SubIFD, and its Exif IFD points back to it.
  const uint32_t ifd0 = static_cast<uint32_t>(t.bytes.size());
  // IFD0 must name the Exif IFD before that exists, so its offset is worked out: IFD0 starts at 8
  // and takes 2 + 36 + 4 = 42 bytes, giving 50. The 3 must match the number of entries in IFD0.
  const uint32_t exif = ifd0 + 2 + 12 * 3 + 4;
  t.AddIfd({{256, LONG, 1, 10}, {34665, LONG, 1, ifd0}, {330, LONG, 1, exif}});
  // Closes three more loops: the Exif pointer and the next link lead back to IFD0, and the GPS
  // pointer leads to this IFD itself.
  t.AddIfd({{257, LONG, 1, 20}, {34665, LONG, 1, ifd0}, {34853, LONG, 1, exif}}, ifd0);
  Read r = ReadChain(t, ifd0);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.info.width, 10);
  EXPECT_EQ(r.info.height, 20);

  // A next IFD that lies before the end of the one just read ends the chain.
  TiffData u(GetParam());
  const uint32_t a = u.AddIfd({{256, LONG, 1, 1}});
  // `a` is at 8 and `b` at 26, ending at 44. The link from `b` back to 8 lies before 44, so
  // reading stops, but only after `b` has supplied the width 2.
  const uint32_t b = u.AddIfd({{256, LONG, 1, 2}}, a);
  u.SetNext(a, b);
  r = ReadChain(u, a);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.info.width, 2);

  // A chain of nested Exif IFDs deeper than the limit is cut off, not followed.
  TiffData v(GetParam());
  uint32_t inner = v.AddIfd({{256, LONG, 1, 99}});
  // Built from the inside out, so `inner` ends up as the outermost of 40 wrappers. Only the
  // innermost IFD has a width, and a width of 0 therefore means it was not reached. Exif pointers,
  // unlike next links, may point backward.
  for (int i = 0; i < 40; ++i) inner = v.AddIfd({{34665, LONG, 1, inner}});
  r = ReadChain(v, inner);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.info.width, 0);
}

TEST_P(TiffIfd, SubIfdsListedAtAnOffset) {
  TiffData t(GetParam());
  const uint32_t preview = t.AddIfd({{256, LONG, 1, 160}, {273, LONG, 1, 4000}, {279, LONG, 1, 100}});
  const uint32_t raw = t.AddIfd({{256, LONG, 1, 4288}, {273, LONG, 1, 5000}, {279, LONG, 1, 90000}});
  const uint32_t list = t.AppendLongs({preview, raw});
  // Type 13 is accepted for the SubIFD tag, although on an unknown tag it is an error. The data
  // ends at 5000 + 90000 = 95000, in the second listed IFD, so the whole list has to be followed.
  for (uint16_t type : {LONG, IFD}) {
    const Read r = ReadChain(t, t.AddIfd({{330, type, 2, list}}));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.info.width, 4288);
    EXPECT_EQ(r.extent.imageDataEnd, 95000u);
  }
}

TEST_P(TiffIfd, ValuesOutsideTheDataAreAbsent) {
  TiffData t(GetParam());
  const uint32_t offsets = t.AppendLongs({100, 700, 300});
  // 1000 values claimed, three there.
  const Read r = ReadChain(t, t.AddIfd({{273, LONG, 1000, offsets}, {271, ASCII, 40, 0xFFFFFF00u}}));
  EXPECT_EQ(r.error, "");
  // Only the values inside count; the IFD itself lies after them and reads as values too.
  EXPECT_GE(r.info.maxStripOffset, 700u);
  // The text's offset lies far beyond the data; the entry is passed over and raises no error.
  EXPECT_EQ(r.info.make, "");
  // An IFD that runs past the data is not read.
  TiffData u(GetParam());
  const uint32_t ifd = u.AddIfd({{256, LONG, 1, 5}, {257, LONG, 1, 6}});
  // Cuts the 4-byte next link and the last two bytes of the second entry. The width entry is still
  // complete, yet it is not used: an IFD has to fit as a whole.
  u.bytes.resize(u.bytes.size() - 6);
  EXPECT_EQ(ReadChain(u, ifd).info.width, 0);
  // Adding even a small directory size to this offset passes the 32-bit range, so a wrapped sum
  // would seem to lie inside the data.
  EXPECT_EQ(ReadChain(u, 0xFFFFFFF0u).error, "");
}

// The note's single entry has the undefined type 15, so an error shows that the note was walked
// and its entry checked. The rows vary the make, its letter case, the model, the 8-byte prefix
// before the note's IFD, and the tag.
TEST_P(TiffIfd, NikonMakerNoteIsCheckedForOlderCoolpixModels) {
  struct Case {
    const char* make;
    const char* model;
    bool offsetBy8;
    uint16_t tag;
    const char* error;
  };
  const Case cases[] = {
      {"NIKON", "E990", false, 1, "Unknown value type"},
      {"nikon", "e990", false, 1, "Unknown value type"},
      {"Canon", "E990", false, 1, ""},
      {"NIKON", "E4500", false, 1, ""},
      {"NIKON", "E950", true, 9, "Unknown value type"},
      {"NIKON", "E950", true, 3, ""},  // camera tags are not checked
  };
  for (const Case& c : cases) {
    TiffData t(GetParam());
    const uint32_t make = t.AppendText(c.make);
    const uint32_t model = t.AppendText(std::string(c.model) + "    ");
    // Replaces the first of the four spaces, leaving the model, a NUL and then more spaces within
    // the entry's count. The model must be recognized despite the bytes after the NUL.
    t.bytes[model + std::string(c.model).size()] = 0;
    std::vector<uint8_t> note;
    if (c.offsetBy8) note = {'N', 'i', 'k', 'o', 'n', 0, 1, 0};
    TiffData noteIfd(GetParam());
    // Drops the TIFF header so that the IFD starts at offset 0 of the note; the byte order is kept
    // in the object.
    noteIfd.bytes.clear();
    noteIfd.AddIfd({{c.tag, 15, 1, 0}});
    note.insert(note.end(), noteIfd.bytes.begin(), noteIfd.bytes.end());
    const uint32_t at = t.Append(note);
    const uint32_t exif = t.AddIfd({{37500, UNDEFINED, static_cast<int64_t>(note.size()), at}});
    const uint32_t ifd0 = t.AddIfd({{271, ASCII, 6, make}, {272, ASCII, 10, model}, {34665, LONG, 1, exif}});
    EXPECT_EQ(ReadChain(t, ifd0).error, c.error) << c.make << " " << c.model << " tag " << c.tag;
  }
}

TEST_P(TiffIfd, InteroperabilityWalk) {
  struct Case {
    std::vector<Field> fields;
    const char* error;
  };
  // Where a row has a second entry of type 15, it acts as a tripwire: it would raise the type
  // error if the walk got that far. For tag 1 the type is checked at count 5 but not at count 4.
  const Case cases[] = {
      {{{1, ASCII, 4, 0}, {2, UNDEFINED, 4, 0}, {4096, ASCII, 20, 0}}, ""},
      {{{1, 15, 5, 0}}, "Unknown value type"},
      {{{1, 15, 4, 0}}, ""},  // short index values are not checked
      {{{7, 15, 1, 0}}, "Unknown value type"},
      {{{7, LONG, 1, 0}, {8, 15, 1, 0}}, ""},         // an unknown tag ends the walk
      {{{1, ASCII, 10001, 0}, {8, 15, 1, 0}}, ""},    // so does a count above 10000
      {{{1, ASCII, -2, 0}, {8, 15, 1, 0}}, ""},       // or below -1
  };
  for (const Case& c : cases) {
    TiffData t(GetParam());
    const uint32_t interop = t.AddIfd(c.fields);
    EXPECT_EQ(ReadChain(t, t.AddIfd({{40965, LONG, 1, interop}})).error, c.error) << c.fields.size();
  }
  // More than 200 entries: not read.
  TiffData t(GetParam());
  std::vector<Field> many(201, Field{254, LONG, 1, 0});
  many.back() = {7, 15, 1, 0};
  const uint32_t interop = t.AddIfd(many);
  EXPECT_EQ(ReadChain(t, t.AddIfd({{40965, LONG, 1, interop}})).error, "");
}

// Runs each TEST_P above once per byte order; the lambda's text becomes the last part of the
// test's name, as in EntryCountLimit/BigEndian.
INSTANTIATE_TEST_SUITE_P(ByteOrder, TiffIfd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

TEST(ExifDateTime, ParsedAsScanfWould) {
  struct Case {
    const char* text;
    const char* time;
  };
  // As with scanf, blanks before a number are skipped and text after the last number is ignored,
  // but a separator must match exactly, so dashes fail. The parsed values must also form a real
  // date and time: 29 February passes in 2004 and fails in 2003, and hour 24 is refused. A year
  // too large for its type fails as well.
  const Case cases[] = {
      {"2003:07:15 09:05:30", "2003/7/15 9:05:30"},
      {"2003:7:15 9:5:30", "2003/7/15 9:05:30"},
      {"2003:07:15  09:05:30", "2003/7/15 9:05:30"},
      {"2003:07:1509:05:30", "0"},  // the space may be absent, but then 1509 is the day
      {" 2003: 07: 15 09: 05: 30", "2003/7/15 9:05:30"},
      {"2003:07:15 09:05:30 garbage", "2003/7/15 9:05:30"},
      {"2003:02:29 00:00:00", "0"},
      {"2004:02:29 23:59:59", "2004/2/29 23:59:59"},
      {"2003:13:01 00:00:00", "0"},
      {"2003:07:15 24:00:00", "0"},
      {"2003:07:15", "0"},
      {"2003-07-15 09:05:30", "0"},
      {"0000:00:00 00:00:00", "0"},
      {"", "0"},
      {"99999999999:1:1 1:1:1", "0"},
  };
  for (const Case& c : cases) {
    FILETIME t;
    const bool ok = ParseExifDateTime(c.text, t);
    // `t` has no initial value, so it is looked at only when parsing succeeded.
    EXPECT_EQ(ok ? TimeText(t) : "0", c.time) << c.text;
  }
}

TEST(ExifTiffHeader, ByteOrderMarkAndFirstIfd) {
  struct Case {
    const char* hex;
    const char* error;
    bool bigEndian;
    uint32_t firstIfd;
  };
  // The first-IFD offset is read in the order the mark gives: 00000200 is 0x20000 in little-endian
  // data and is accepted, while 01000200 is 0x20001 and one too many. The last row has only six of
  // the header's eight bytes.
  const Case cases[] = {
      {"4949 2A00 08000000", "", false, 8},
      {"4D4D 002A 00000008", "", true, 8},
      {"4949 002A 08000000", "", false, 8},  // '*' in either byte
      {"4949 2B2B 08000000", "invalid JPEG", false, 0},
      {"494D 2A00 08000000", "invalid JPEG", false, 0},
      {"4949 2A00 00000200", "", false, 0x20000},
      {"4949 2A00 01000200", "Bad FirstIFDoffset", false, 0},
      {"4D4D 002A 00030000", "Bad FirstIFDoffset", false, 0},
      {"4949 2A00 0800", "invalid JPEG", false, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    TiffHeader h;
    try {
      h = ReadExifTiffHeader(Hex(c.hex));
    } catch (const MalformedPictureException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.hex;
    // After an exception `h` was never assigned, so the mark and offset given in the failing rows
    // are not compared.
    if (error.empty()) {
      EXPECT_EQ(h.bigEndian, c.bigEndian) << c.hex;
      EXPECT_EQ(h.firstIfd, c.firstIfd) << c.hex;
    }
  }
}

}  // namespace
