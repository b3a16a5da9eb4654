/*
 * Walks the linked directories of TIFF data, copies what their tags say into a PictureInfo and
 * records in a TiffExtent how far the located data reaches. ReadIfdChain makes one IfdWalker,
 * whose Chain reads a directory whole, passes its entries to Examine and then lets NoteImageData
 * pair offsets with lengths. Examine goes down into sub-directories through Chain again, so the
 * list of visited directories and the two budgets are shared by all levels, which makes looping or
 * oversized input end. A throw leaves in the PictureInfo what was set before it.
 */
#include "picture/tiff_ifd.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "picture/malformed_picture.h"
#include "picture/picture_endian.h"
#include "base/utf8_chars.h"

namespace {

// Directory layout: a 16-bit entry count, 12-byte entries, a 32-bit next-IFD offset.
constexpr uint64_t kCountBytes = 2;
constexpr uint64_t kEntryBytes = 12;
constexpr uint64_t kNextIfdBytes = 4;
// Inside an entry: tag, type, count, value or offset.
constexpr uint64_t kEntryTag = 0;
constexpr uint64_t kEntryType = 2;
constexpr uint64_t kEntryCount = 4;
constexpr uint64_t kEntryValue = 8;

// A directory of this size takes 2 + 5460 * 12 + 4 = 65,526 bytes, just under 64 KiB.
// ReadDirectory refuses a larger count before it fetches any entry.
constexpr uint32_t kMaxEntries = 5460;
constexpr uint32_t kMaxInteropEntries = 200;
// Compared as a signed number: a field of 0x80000000 or more is negative, passes this limit and
// simply ends the chain in NextInChain.
constexpr int32_t kMaxNextIfd = 50'000'000;
constexpr uint32_t kExifHeaderMaxFirstIfd = 0x20000;
constexpr int32_t kMaxTypeCheckedCount = 10000;
constexpr size_t kMaxText = 127;

// Bounds on the work one chain can cause.
constexpr int kMaxDepth = 16;
// Counts directories over the whole walk, sub-directories and maker notes included, not per chain.
constexpr int kMaxIfds = 256;
// Values, not bytes: 16,777,216 for all arrays one walker reads.
constexpr uint64_t kValueBudget = uint64_t{1} << 24;
// Texts (Make, Model, dates) read per picture: each may lie anywhere in the
// file and cost a read of its own, so a file of 256 directories of 5,460
// dates each does not turn into a million reads.
constexpr uint32_t kTextBudget = 1024;
constexpr uint32_t kMaxArrayValues = 1u << 20;
constexpr uint32_t kMaxSubIfds = 64;
// The values fetched this way are at most 4 bytes wide, so one Get asks for no more than 64 KiB.
constexpr size_t kValuesPerGet = 16384;

enum Tag : uint16_t {
  kInteropIndex = 1,
  kInteropVersion = 2,
  kImageWidth = 256,
  kImageLength = 257,
  kCompression = 259,
  kPhotometric = 262,
  kMake = 271,
  kModel = 272,
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kOrientation = 274,
  kDateTime = 306,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kSubIfds = 330,
  kJpegInterchangeFormat = 513,
  kJpegInterchangeFormatLength = 514,
  kExifIfd = 34665,
  kGpsIfd = 34853,
  kDateTimeOriginal = 36867,
  kDateTimeDigitized = 36868,
  kMakerNote = 37500,
  kPixelXDimension = 40962,
  kPixelYDimension = 40963,
  kInteropIfd = 40965,
  kDngVersion = 50706,
};

// What marks a directory as a camera sensor's raw data: a colour filter
// array or linear raw photometric interpretation, or a maker's compression
// (Nikon NEF, Sony ARW, Pentax PEF, Kodak, Samsung).
bool IsRawPhotometric(int64_t v) { return v == 32803 || v == 34892; }
bool IsRawCompression(int64_t v) { return v == 34713 || v == 32767 || v == 65535 || v == 32769 || v == 32770 || v == 34316; }
constexpr int64_t kJpegCompression = 7;
constexpr int64_t kYCbCr = 6;

enum Type : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
  kIfd = 13,
};

// Tags whose values are not needed: nothing is done with them.
bool IsKnownUnneededTag(uint16_t tag) {
  static constexpr uint16_t kSingles[] = {254,   255,   259,   274,   277,   278,   280,   281,   284,   285,
                                          296,   301,   531,   532,   33723, 34675, 34850, 34852, 34855, 36864,
                                          37121, 40960, 40961, 40964, 41037, 41038, 41728, 41729};
  struct Range {
    uint16_t first, last;
  };
  static constexpr Range kRanges[] = {{262, 266},     {512, 514},     {33421, 33423},
                                      {37383, 37385}, {37520, 37522}, {40091, 40095}};
  // Being listed only spares a tag the TypeCheck in Examine's default case. Tags that have a case
  // of their own there, such as 259, 262 and 274, never get that far.
  if (std::find(std::begin(kSingles), std::end(kSingles), tag) != std::end(kSingles)) return true;
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [tag](const Range& r) { return tag >= r.first && tag <= r.last; });
}

// Bytes of one value of a type; 0 for a type TIFF does not define.
uint64_t TypeBytes(uint16_t type) {
  switch (type) {
    case kByte: case kAscii: case kSByte: case kUndefined: return 1;
    case kShort: case kSShort: return 2;
    // The size of kIfd serves NoteValueExtent only; ForEachValue refuses the type, which is why
    // SubIfds relabels its entry as kLong.
    case kLong: case kSLong: case kFloat: case kIfd: return 4;
    case kRational: case kSRational: case kDouble: return 8;
    default: return 0;
  }
}

// True when the entry's values lie in its own 4-byte value field.
bool ValuesInline(uint16_t type, int32_t count) {
  // Two SHORTs fill the 4 bytes exactly and are inline; three need 6 bytes, so the value field is
  // then an offset to them.
  switch (count) {
    case 1:
      return type == kByte || type == kAscii || type == kShort || type == kLong || type == kSByte ||
             type == kUndefined || type == kSShort || type == kSLong;
    case 2:
      return type == kByte || type == kAscii || type == kShort || type == kSByte || type == kUndefined ||
             type == kSShort;
    case 3:
    case 4:
      return type == kByte || type == kAscii || type == kSByte || type == kUndefined;
    default:
      return false;
  }
}

// An entry: its fields, and where its value field lies in the TIFF data.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  // Signed on purpose of the checks: a stored 0xFFFFFFFF becomes -1, which Examine lets through as
  // an entry without values, while anything lower throws there.
  int32_t count = 0;
  uint32_t value = 0;
  uint64_t valueFieldOffset = 0;
  // The value field as stored, since a short value cannot be taken from `value` alike in both byte
  // orders: a big-endian SHORT 5 is 00 05 00 00, which makes `value` 327,680, while Scalar reads 5
  // from these bytes.
  uint8_t field[4] = {0, 0, 0, 0};

  // Where the values lie in the TIFF data.
  uint64_t ValuesOffset() const { return ValuesInline(type, count) ? valueFieldOffset : value; }
};

// The entries of one IFD that locate image data; the last of each tag counts.
struct DataEntries {
  // These point into the entry vector of the running Chain call and die when its next
  // ReadDirectory refills that vector.
  const Entry* stripOffsets = nullptr;
  const Entry* stripByteCounts = nullptr;
  const Entry* tileOffsets = nullptr;
  const Entry* tileByteCounts = nullptr;
  const Entry* jpegOffset = nullptr;
  const Entry* jpegLength = nullptr;
  int64_t compression = 0;
  // -1 stands for a tag not met, because 0 is a photometric value in its own right.
  int64_t photometric = -1;
};

// Rejects types 13 to 20 when the count is 1 to 10,000; other unknown types and larger counts
// pass. As type 13 is rejected too, Examine passes kSubIfds on without this check.
void TypeCheck(const Entry& e) {
  if (e.type >= 13 && e.type <= 20 && e.count >= 1 && e.count <= kMaxTypeCheckedCount)
    throw MalformedPictureException(picture_error::kUnknownValueType);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

class IfdWalker {
 public:
  IfdWalker(RandomBytes& bytes, bool bigEndian, PictureInfo& info, TiffExtent& extent)
      : bytes_(bytes), bigEndian_(bigEndian), info_(info), extent_(extent) {}

  void Chain(uint64_t ifd, int depth);

 private:
  // Reads the IFD at `ifd` whose entry count is at most `maxEntries` into
  // `entries` and returns the next-IFD offset field; false when the IFD was
  // met before, the limits are reached, or it is not all inside the bytes.
  bool ReadDirectory(uint64_t ifd, int depth, uint32_t maxEntries, std::vector<Entry>& entries, uint32_t& next);
  // The offset where a chain goes on after the IFD at `ifd` of `n` entries, or
  // 0 when it ends there.
  static uint64_t NextInChain(uint64_t ifd, size_t n, uint32_t nextField);

  void Examine(const Entry& e, int depth, DataEntries& data);
  void SubIfds(const Entry& e, int depth);
  void NikonMakerNote(const Entry& e, int depth);
  void MakerNoteChain(uint64_t ifd, int depth, bool skipCameraTags);
  void InteropWalk(uint64_t ifd, int depth);

  int64_t Scalar(const Entry& e) const;
  int32_t Largest(const Entry& e);
  std::vector<uint32_t> Values(const Entry& e, uint32_t most);
  std::string Text(const Entry& e, size_t most);
  void NoteValueExtent(const Entry& e);
  void NoteEnd(uint64_t& furthest, uint64_t& furthestInside, uint64_t end);
  void NoteImageData(const DataEntries& data);
  void NotePairs(const Entry* offsets, const Entry* counts);
  void NotePreview(uint64_t start, uint64_t length);

  template <class Fn>
  void ForEachValue(const Entry& e, uint64_t most, Fn fn);

  RandomBytes& bytes_;
  bool bigEndian_;
  PictureInfo& info_;
  TiffExtent& extent_;
  // Offsets of the directories tried so far at any depth: both the guard against loops and the
  // count held to kMaxIfds.
  std::vector<uint64_t> visited_;
  // Spent by ForEachValue and never refilled, so arrays late in a file may be cut short or come
  // out empty.
  uint64_t valuesLeft_ = kValueBudget;
  uint32_t textsLeft_ = kTextBudget;
};

bool IfdWalker::ReadDirectory(uint64_t ifd, int depth, uint32_t maxEntries, std::vector<Entry>& entries,
                              uint32_t& next) {
  entries.clear();
  if (depth > kMaxDepth || visited_.size() >= static_cast<size_t>(kMaxIfds)) return false;
  if (std::find(visited_.begin(), visited_.end(), ifd) != visited_.end()) return false;
  // Entered before anything is read, so a directory that turns out unreadable also counts towards
  // the limit and is not tried again.
  visited_.push_back(ifd);

  const ByteSpan countField = bytes_.Get(ifd, kCountBytes);
  if (countField.empty()) return false;
  const uint32_t n = ordered16(countField, 0, bigEndian_);
  if (n > maxEntries) return false;
  const uint64_t first = ifd + kCountBytes;
  // Entries and next-IFD field come in one piece: 3 entries need 3 * 12 + 4 = 40 bytes. The span
  // lasts only until the next Get, so everything is copied into `entries` before the caller goes
  // on to read values.
  const ByteSpan directory = bytes_.Get(first, static_cast<size_t>(n * kEntryBytes + kNextIfdBytes));
  if (directory.empty()) return false;
  entries.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = i * kEntryBytes;
    Entry& e = entries[i];
    e.tag = ordered16(directory, at + kEntryTag, bigEndian_);
    e.type = ordered16(directory, at + kEntryType, bigEndian_);
    e.count = static_cast<int32_t>(ordered32(directory, at + kEntryCount, bigEndian_));
    e.value = ordered32(directory, at + kEntryValue, bigEndian_);
    // For a directory at 8, the first entry's value field lies at 8 + 2 + 0 + 8 = 18. Inline
    // values are read from here like any others.
    e.valueFieldOffset = first + at + kEntryValue;
    for (int k = 0; k < 4; ++k) e.field[k] = directory[at + kEntryValue + k];
  }
  next = ordered32(directory, n * kEntryBytes, bigEndian_);
  // The directory itself is data of the file: with 3 entries at offset 8 it ends at 10 + 36 + 4 =
  // 50.
  NoteEnd(extent_.dataEnd, extent_.dataEndInside, first + n * kEntryBytes + kNextIfdBytes);
  return true;
}

// Chains only move forward. After a directory that ends at 50, a next offset of 50 is followed,
// while 49, 0 or a negative number ends the chain.
uint64_t IfdWalker::NextInChain(uint64_t ifd, size_t n, uint32_t nextField) {
  const int32_t next = static_cast<int32_t>(nextField);
  const uint64_t justRead = ifd + kCountBytes + n * kEntryBytes + kNextIfdBytes;
  if (next <= 0 || static_cast<uint64_t>(next) < justRead) return 0;
  return static_cast<uint64_t>(next);
}

// Follows one chain until it ends or ReadDirectory refuses a directory; a refusal is no error, and
// what was gathered before it stands. Each nested call has its own `entries`, so going into a
// sub-directory does not disturb the loop here.
void IfdWalker::Chain(uint64_t ifd, int depth) {
  std::vector<Entry> entries;
  uint32_t nextField = 0;
  while (ReadDirectory(ifd, depth, kMaxEntries, entries, nextField)) {
    DataEntries data;
    for (const Entry& e : entries) Examine(e, depth, data);
    // Must come before the next ReadDirectory, as `data` points into `entries`. It also has to
    // wait for all entries, because an offset tag and its length tag are separate entries.
    NoteImageData(data);
    // Tested after the entries, so a bad link throws only once this directory's facts are in
    // `info_`.
    if (static_cast<int32_t>(nextField) > kMaxNextIfd) throw MalformedPictureException(picture_error::kBadNextIfd);
    ifd = NextInChain(ifd, entries.size(), nextField);
    if (ifd == 0) return;
  }
}

void IfdWalker::Examine(const Entry& e, int depth, DataEntries& data) {
  if (e.count < -1) throw MalformedPictureException(picture_error::kBadNumValues);
  // Done ahead of the tag cases so that values of tags nobody needs still push out the end of the
  // file's data.
  NoteValueExtent(e);
  switch (e.tag) {
    case kImageWidth:
    case kPixelXDimension:
      // The size met last stands, whichever directory it is in; orientation below works the other
      // way round and keeps the first.
      info_.width = static_cast<int32_t>(Scalar(e));
      return;
    case kImageLength:
    case kPixelYDimension:
      info_.height = static_cast<int32_t>(Scalar(e));
      return;
    case kMake:
      // Stored before the check, so the make is kept even when TypeCheck throws.
      info_.make = Text(e, kMaxText);
      TypeCheck(e);
      return;
    case kModel:
      info_.model = Text(e, kMaxText);
      TypeCheck(e);
      return;
    case kStripOffsets:
      // Largest draws on the value budget, and NotePairs draws on it again when it reads the same
      // array to pair it with the lengths.
      info_.maxStripOffset = static_cast<uint32_t>(Largest(e));
      TypeCheck(e);
      data.stripOffsets = &e;
      return;
    case kStripByteCounts:
      info_.maxStripByteCount = static_cast<uint32_t>(Largest(e));
      TypeCheck(e);
      data.stripByteCounts = &e;
      return;
    case kDateTime: {
      TypeCheck(e);
      FILETIME t;
      // A readable DateTime replaces a time that an EXIF date supplied earlier, whereas the EXIF
      // dates below only fill an empty one.
      if (ParseExifDateTime(Text(e, kMaxText), t)) info_.pictureTime = t;
      return;
    }
    case kDateTimeOriginal:
    case kDateTimeDigitized: {
      TypeCheck(e);
      FILETIME t;
      // Avoids spending a text read on a date that would change nothing. A DateTimeOriginal met
      // after pictureTime is set is still read while `taken` is empty, and then fills only
      // `taken`.
      const bool needed = FileTimeToU64(info_.pictureTime) == 0 || (e.tag == kDateTimeOriginal && FileTimeToU64(info_.taken) == 0);
      if (!needed || !ParseExifDateTime(Text(e, kMaxText), t)) return;
      if (FileTimeToU64(info_.pictureTime) == 0) info_.pictureTime = t;
      if (e.tag == kDateTimeOriginal && FileTimeToU64(info_.taken) == 0) info_.taken = t;
      return;
    }
    case kOrientation:
      // The first directory's (the picture's, not its thumbnail's).
      if (info_.orientation == 0 && e.type == kShort && e.count == 1) {
        const int64_t v = Scalar(e);
        // Any other number leaves 0, so a later directory can still supply the orientation.
        if (v >= 1 && v <= 8) info_.orientation = static_cast<uint16_t>(v);
      }
      return;
    case kCompression:
      data.compression = Scalar(e);
      // Set but never cleared: one raw directory marks the whole file, even when the others hold
      // ordinary previews.
      if (IsRawCompression(data.compression)) info_.rawData = true;
      return;
    case kPhotometric:
      data.photometric = Scalar(e);
      if (IsRawPhotometric(data.photometric)) info_.rawData = true;
      return;
    case kDngVersion:
      TypeCheck(e);
      info_.dng = true;
      return;
    case kSubIfds:
      SubIfds(e, depth);
      return;
    case kExifIfd:
    case kGpsIfd:
      // The entry's value is the directory's offset. The greater depth stops long nesting at
      // kMaxDepth, and the visited list stops a pointer back to a parent.
      Chain(e.value, depth + 1);
      return;
    case kInteropIfd:
      InteropWalk(e.value, depth + 1);
      return;
    case kMakerNote:
      TypeCheck(e);
      // Needs the make to have been read already. With entries in ascending tag order, kMake (271)
      // precedes the EXIF pointer (34665) that leads to the maker note.
      if (EqualsIgnoringCase(info_.make, "NIKON")) NikonMakerNote(e, depth + 1);
      return;
    case kTileOffsets:
      TypeCheck(e);
      data.tileOffsets = &e;
      return;
    case kTileByteCounts:
      TypeCheck(e);
      data.tileByteCounts = &e;
      return;
    case kJpegInterchangeFormat:
      data.jpegOffset = &e;
      return;
    case kJpegInterchangeFormatLength:
      data.jpegLength = &e;
      return;
    default:
      if (!IsKnownUnneededTag(e.tag)) TypeCheck(e);
      return;
  }
}

// One SubIFD is at the value field; several are listed at the offset there.
void IfdWalker::SubIfds(const Entry& e, int depth) {
  // With one entry the value field is itself the directory's offset, so it must not be taken as
  // the place of a list.
  if (e.count <= 1 || (e.type != kLong && e.type != kIfd)) {
    Chain(e.value, depth + 1);
    return;
  }
  Entry offsets = e;
  offsets.type = kLong;  // the IFD type holds 32-bit offsets
  // Values returns a copy of the list, so the reads made by each Chain call cannot invalidate the
  // offsets still to come.
  for (uint32_t offset : Values(offsets, kMaxSubIfds)) Chain(offset, depth + 1);
}

void IfdWalker::NikonMakerNote(const Entry& e, int depth) {
  static constexpr std::string_view kOlderModels[] = {"E950", "E910", "E900S", "E900", "E800", "E700"};
  const uint64_t note = e.ValuesOffset();
  for (std::string_view model : kOlderModels) {
    if (EqualsIgnoringCase(info_.model, model)) {
      // For these models the directory begins 8 bytes into the note; for the E990 below it begins
      // at the note's first byte.
      MakerNoteChain(note + 8, depth, true);
      return;
    }
  }
  if (EqualsIgnoringCase(info_.model, "E990")) MakerNoteChain(note, depth, false);
}

// Checks the types of a maker note's entries and takes nothing from them into `info_`. Its
// directories still count as visited and still move the data end, both through ReadDirectory.
void IfdWalker::MakerNoteChain(uint64_t ifd, int depth, bool skipCameraTags) {
  static constexpr uint16_t kCameraTags[] = {3, 4, 5, 6, 7, 11, 3840};
  std::vector<Entry> entries;
  uint32_t nextField = 0;
  while (ReadDirectory(ifd, depth, kMaxEntries, entries, nextField)) {
    for (const Entry& e : entries) {
      const bool skipped = skipCameraTags && std::find(std::begin(kCameraTags), std::end(kCameraTags), e.tag) !=
                                                 std::end(kCameraTags);
      if (!skipped) TypeCheck(e);
    }
    ifd = NextInChain(ifd, entries.size(), nextField);
    if (ifd == 0) return;
  }
}

void IfdWalker::InteropWalk(uint64_t ifd, int depth) {
  std::vector<Entry> entries;
  uint32_t nextField = 0;
  while (ReadDirectory(ifd, depth, kMaxInteropEntries, entries, nextField)) {
    for (const Entry& e : entries) {
      // An odd count ends the walk quietly here, while Examine throws for a count below -1.
      if (e.count > kMaxTypeCheckedCount || e.count < -1) return;
      NoteValueExtent(e);
      if (e.tag == kInteropIndex || e.tag == kInteropVersion) {
        if (e.count > 4) TypeCheck(e);
      } else if (e.tag != 254 && e.tag != 255 && e.tag != 4096 && e.tag != 4097 && e.tag != 4098) {
        // The first unexpected tag ends the walk, after throwing if its type is one TypeCheck
        // rejects.
        TypeCheck(e);
        return;
      }
    }
    ifd = NextInChain(ifd, entries.size(), nextField);
    if (ifd == 0) return;
  }
}

// The number a size field gives: the value field, or its first 16-bit value or
// first byte for short values.
int64_t IfdWalker::Scalar(const Entry& e) const {
  const ByteSpan field(e.field, 4);
  if ((e.count == 1 || e.count == 2) && e.type == kShort) return ordered16(field, 0, bigEndian_);
  if ((e.count == 1 || e.count == 2) && e.type == kSShort) return static_cast<int16_t>(ordered16(field, 0, bigEndian_));
  if (e.count >= 1 && e.count <= 4 && (e.type == kByte || e.type == kUndefined)) return field[0];
  if (e.count >= 1 && e.count <= 4 && (e.type == kAscii || e.type == kSByte)) return static_cast<int8_t>(field[0]);
  // A LONG ends up here, as do counts too large for the cases above; for the latter this is the
  // raw field, not a first value.
  return e.value;
}

// Calls fn(value as a signed 32-bit number, as read unsigned) for the entry's
// values up to `most`, those inside the bytes and within the budget; types
// 5, 10, 11 and 12 give 0, other undefined types throw.
template <class Fn>
void IfdWalker::ForEachValue(const Entry& e, uint64_t most, Fn fn) {
  if (e.count <= 0) return;
  const uint64_t size = TypeBytes(e.type);
  if (size == 0 || e.type == kIfd) throw MalformedPictureException(picture_error::kUnknownValueType);
  uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(e.count), most);
  if (e.type == kRational || e.type == kSRational || e.type == kFloat || e.type == kDouble) {
    // One call stands for all of them: Largest then gives 0 and Values a single 0, and the budget
    // is not touched.
    if (count != 0) fn(0, 0u);  // all of them read as 0
    return;
  }
  const uint64_t offset = e.ValuesOffset();
  const uint64_t total = bytes_.Size();
  // Keeps whole values inside the data: with 100 bytes and an offset of 90, LONGs are cut to 10 /
  // 4 = 2. The test on `offset` comes first because the unsigned subtraction would wrap.
  count = offset > total ? 0 : std::min(count, (total - offset) / size);
  count = std::min(count, valuesLeft_);
  // Charged before reading, so values that prove unreadable are paid for as well.
  valuesLeft_ -= count;
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min<uint64_t>(count - done, kValuesPerGet);
    // `chunk` is valid only until the next Get, so `fn` must not read from `bytes_`.
    const ByteSpan chunk = bytes_.Get(offset + done * size, static_cast<size_t>(n * size));
    if (chunk.empty()) return;  // unreadable: absent
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t at = i * size;
      switch (e.type) {
        case kByte: case kUndefined: fn(chunk[at], chunk[at]); break;
        // The two arguments differ for signed types: byte 0xFF is passed as -1 and as 255.
        case kAscii: case kSByte: fn(static_cast<int8_t>(chunk[at]), chunk[at]); break;
        case kShort: { const uint16_t v = ordered16(chunk, at, bigEndian_); fn(v, v); break; }
        case kSShort: { const uint16_t v = ordered16(chunk, at, bigEndian_); fn(static_cast<int16_t>(v), v); break; }
        default: { const uint32_t v = ordered32(chunk, at, bigEndian_); fn(static_cast<int32_t>(v), v); break; }
      }
    }
    done += n;
  }
}

int32_t IfdWalker::Largest(const Entry& e) {
  bool any = false;
  int32_t largest = 0;
  ForEachValue(e, UINT64_MAX, [&](int32_t v, uint32_t) {
    // The first value replaces the initial 0; otherwise -5 and -3 would give 0 instead of -3.
    largest = any ? std::max(largest, v) : v;
    any = true;
  });
  return largest;
}

std::vector<uint32_t> IfdWalker::Values(const Entry& e, uint32_t most) {
  std::vector<uint32_t> values;
  ForEachValue(e, most, [&](int32_t, uint32_t v) { values.push_back(v); });
  return values;
}

// The entry's text: its values' bytes up to the first zero, at most `most`.
std::string IfdWalker::Text(const Entry& e, size_t most) {
  if (e.count <= 0 || textsLeft_ == 0) return {};
  // Paid for each attempt, even when the offset then proves to lie past the end.
  --textsLeft_;
  const uint64_t offset = e.ValuesOffset();
  const uint64_t total = bytes_.Size();
  if (offset >= total) return {};
  // A text that runs past the data is cut there, not dropped: 20 characters starting 8 bytes
  // before the end give at most 8.
  const size_t n = static_cast<size_t>(std::min<uint64_t>({static_cast<uint64_t>(e.count), most, total - offset}));
  const ByteSpan text = bytes_.Get(offset, n);
  std::string out;
  for (uint8_t c : text) {
    if (c == 0) break;
    out += static_cast<char>(c);
  }
  return out;
}

void IfdWalker::NoteValueExtent(const Entry& e) {
  const uint64_t size = TypeBytes(e.type);
  // Inline values need no note, since the end of their directory already covers them.
  if (e.count <= 0 || size == 0 || ValuesInline(e.type, e.count)) return;
  // Added in 64 bits, so a high offset with a large count cannot wrap to a small end. Two
  // RATIONALs at 200 end at 200 + 8 * 2 = 216.
  NoteEnd(extent_.dataEnd, extent_.dataEndInside, uint64_t{e.value} + size * static_cast<uint64_t>(e.count));
}

// Counts an end, and among the ends inside the bytes.
void IfdWalker::NoteEnd(uint64_t& furthest, uint64_t& furthestInside, uint64_t end) {
  // With 600 bytes of data, ends at 500 and 900 leave 900 as the furthest and 500 as the furthest
  // inside.
  furthest = std::max(furthest, end);
  if (end <= bytes_.Size()) furthestInside = std::max(furthestInside, end);
}

void IfdWalker::NotePairs(const Entry* offsets, const Entry* counts) {
  if (!offsets || !counts) return;
  const std::vector<uint32_t> starts = Values(*offsets, kMaxArrayValues);
  const std::vector<uint32_t> lengths = Values(*counts, kMaxArrayValues);
  // Arrays of unequal length are paired as far as the shorter one goes; a cut by the budget can
  // also make them unequal.
  const size_t n = std::min(starts.size(), lengths.size());
  for (size_t i = 0; i < n; ++i) {
    // An empty strip locates nothing, so its offset must not move the end.
    if (lengths[i] == 0) continue;
    NoteEnd(extent_.imageDataEnd, extent_.imageDataEndInside, uint64_t{starts[i]} + lengths[i]);
  }
}

void IfdWalker::NoteImageData(const DataEntries& data) {
  NotePairs(data.stripOffsets, data.stripByteCounts);
  NotePairs(data.tileOffsets, data.tileByteCounts);
  if (data.jpegOffset && data.jpegLength && data.jpegLength->count >= 1 && data.jpegOffset->count >= 1) {
    // Scalar can be negative for signed types; narrowing to 32 bits first keeps `start + length`
    // from overflowing.
    const uint64_t start = static_cast<uint32_t>(Scalar(*data.jpegOffset));
    const uint64_t length = static_cast<uint32_t>(Scalar(*data.jpegLength));
    if (length != 0) NoteEnd(extent_.imageDataEnd, extent_.imageDataEndInside, start + length);
    NotePreview(start, length);
  }
  // A preview stored as one strip of baseline JPEG in YCbCr (DNG's previews).
  if (data.compression == kJpegCompression && data.photometric == kYCbCr && data.stripOffsets &&
      data.stripByteCounts && data.stripOffsets->count == 1 && data.stripByteCounts->count == 1)
    NotePreview(static_cast<uint32_t>(Scalar(*data.stripOffsets)), static_cast<uint32_t>(Scalar(*data.stripByteCounts)));
}

// The largest JPEG that lies inside the bytes and begins as one.
void IfdWalker::NotePreview(uint64_t start, uint64_t length) {
  // Written as a subtraction, after `start` is known to be inside, so nothing wraps: 500 bytes at
  // 1000 in 1400 bytes fail, as 500 exceeds 400. Of previews equally long, the first stays. These
  // tests need no read, so they precede the look at the data.
  if (length < 4 || length <= info_.tiffPreviewLength || start > bytes_.Size() || length > bytes_.Size() - start) return;
  const ByteSpan head = bytes_.Get(start, 3);
  if (head.empty() || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return;
  info_.tiffPreviewOffset = start;
  info_.tiffPreviewLength = length;
}

// sscanf's %d: white space, a sign, digits. False without a digit.
bool ReadNumber(std::string_view text, size_t& p, int64_t& value) {
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const size_t digits = p;
  value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    // Further digits are consumed but no longer added, which holds the value below 10,000,000,000
    // and far from overflow. ParseExifDateTime rejects such a number anyway, its limit being
    // 65,535.
    if (value < 1'000'000'000) value = value * 10 + (text[p] - '0');
    ++p;
  }
  if (negative) value = -value;
  // A sign without digits is not a number.
  return p > digits;
}

}  // namespace

// Each call starts with fresh budgets and an empty visited list. As a throw leaves `info` partly
// filled, a caller that wants all or nothing passes a copy, as the RAF reader does.
void ReadIfdChain(RandomBytes& tiff, bool bigEndian, uint64_t ifd, PictureInfo& info, TiffExtent* extent) {
  // Gives the walker something to write to when the caller passes no extent.
  TiffExtent ignored;
  IfdWalker walker(tiff, bigEndian, info, extent ? *extent : ignored);
  walker.Chain(ifd, 0);
}

TiffHeader ReadExifTiffHeader(ByteSpan header) {
  if (!Fits(header, 0, 8)) throw MalformedPictureException(picture_error::kInvalidJpeg);
  TiffHeader h;
  h.bigEndian = header[0] == 'M';
  // The mark '*' (42) may be in either byte, as its place follows the byte order: "II" 2A 00 or
  // "MM" 00 2A.
  if (header[1] != header[0] || (header[2] != '*' && header[3] != '*'))
    throw MalformedPictureException(picture_error::kInvalidJpeg);
  h.firstIfd = ordered32(header, 4, h.bigEndian);
  if (h.firstIfd > kExifHeaderMaxFirstIfd) throw MalformedPictureException(picture_error::kBadFirstIfd);
  return h;
}

bool ParseExifDateTime(std::string_view text, FILETIME& time) {
  static constexpr char kSeparators[] = {':', ':', ' ', ':', ':'};
  int64_t fields[6] = {};
  size_t p = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      const char separator = kSeparators[i - 1];
      // White space between date and time may be of any length, unlike the colons, which must each
      // be there once.
      if (separator == ' ') {
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
      } else if (p < text.size() && text[p] == separator) {
        ++p;
      } else {
        return false;
      }
    }
    // The upper bound makes the 16-bit casts below exact. In "2009:07:15 18:30:05" the fields
    // become 2009, 7, 15, 18, 30 and 5; whatever follows the seconds is ignored.
    if (!ReadNumber(text, p, fields[i]) || fields[i] < 0 || fields[i] > 0xFFFF) return false;
  }
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(fields[0]);
  st.wMonth = static_cast<uint16_t>(fields[1]);
  st.wDay = static_cast<uint16_t>(fields[2]);
  st.wHour = static_cast<uint16_t>(fields[3]);
  st.wMinute = static_cast<uint16_t>(fields[4]);
  st.wSecond = static_cast<uint16_t>(fields[5]);
  // Month, day and hour ranges are not tested in this function; the conversion's own result is
  // what the caller gets.
  return SystemTimeToFileTime(st, time);
}
