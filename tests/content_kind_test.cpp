// Recognising cluster contents by their first bytes, and files by their extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/content_kind.h"

namespace {

// A cluster of 64 bytes (more than the classifier looks at) starting with `head`.
std::vector<uint8_t> Cluster(std::initializer_list<uint8_t> head, size_t size = 64) {
  // Filling with spaces rather than zeros means a field the head leaves out reads as 0x20 bytes.
  // Cluster("GIF89a"), for example, is six letters followed by 58 spaces. A case that needs zero
  // bytes must spell them out in its head.
  std::vector<uint8_t> c(size, 0x20);
  // The copy does no bounds check, so the head must not be longer than `size`.
  std::copy(head.begin(), head.end(), c.begin());
  return c;
}
// The same cluster from a string. Its stored length counts, so zero bytes inside a std::string are
// kept, which Ftyp relies on for the minor version. A plain literal converts only up to its first
// zero byte, so heads with zeros in them use the list form above.
std::vector<uint8_t> Cluster(const std::string& head, size_t size = 64) {
  std::vector<uint8_t> c(size, 0x20);
  std::copy(head.begin(), head.end(), c.begin());
  return c;
}

// The start of a FAT subdirectory: two 32-byte entries whose 11-character names are "." and ".."
// padded with spaces. The second name fills bytes 32 to 42, which makes byte 42 the last one the
// classifier needs. The span tests below cut the buffer exactly there.
std::vector<uint8_t> FatDirectory() {
  std::vector<uint8_t> c(512, 0);
  const std::string dot = ".          ", dotdot = "..         ";
  std::copy(dot.begin(), dot.end(), c.begin());
  // Directory entries are 32 bytes long, so the second name starts at byte 32.
  std::copy(dotdot.begin(), dotdot.end(), c.begin() + 32);
  return c;
}

// A 1024-byte NTFS file record with just the fields the cases vary, the rest zero. The three
// values are stored low byte first: the fixup offset at byte 4, the fixup count at byte 6 and the
// offset of the first attribute at byte 0x14. A first attribute of 1025 (0x0401) is stored as 01
// 04.
std::vector<uint8_t> MftRecord(uint16_t fixupOffset, uint16_t fixupCount, uint16_t firstAttribute) {
  std::vector<uint8_t> c(1024, 0);
  const std::string sig = "FILE";
  std::copy(sig.begin(), sig.end(), c.begin());
  c[4] = fixupOffset & 0xFF;
  c[5] = fixupOffset >> 8;
  c[6] = fixupCount & 0xFF;
  c[7] = fixupCount >> 8;
  c[0x14] = firstAttribute & 0xFF;
  c[0x15] = firstAttribute >> 8;
  return c;
}

// An ftyp box claiming `size` bytes with its major brand and compatible brands.
std::vector<uint8_t> Ftyp(uint32_t size, const std::string& major, const std::string& compatible) {
  // The four leading spaces hold the place of the size, which the loop below overwrites. The major
  // brand then lies at byte 8, the zero minor version at 12 and the compatible brands from 16 on.
  // A box with three compatible brands therefore has size 16 + 3 * 4 = 28. The claimed size is
  // independent of the bytes present, so a case can claim a wrong one.
  std::vector<uint8_t> c = Cluster("    ftyp" + major + std::string(4, '\0') + compatible);
  // Box sizes are big-endian: 28 becomes 0, 0, 0, 0x1C.
  for (int i = 0; i < 4; ++i) c[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return c;
}

// The first atoms of an old QuickTime movie (no ftyp box): each as
// "size type" (size in decimal) with `then` after them.
std::vector<uint8_t> Atoms(std::initializer_list<std::pair<uint32_t, const char*>> atoms, std::vector<uint8_t> then = {}) {
  // Only headers are written, one directly after the other, so the meaning of a second atom
  // depends on the first. After {900, "moov"} the next header lies at byte 8, inside the movie, as
  // its first child. After {8, "wide"} it is the following atom, because a size of 8 is a bare
  // header.
  std::vector<uint8_t> c;
  for (const auto& [size, type] : atoms) {
    // Big-endian, as in Ftyp: 108 is pushed as 0, 0, 0, 0x6C.
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(size >> (24 - 8 * i)));
    // Exactly four characters are taken and the terminating zero is left out, so `type` must have
    // at least four.
    c.insert(c.end(), type, type + 4);
  }
  // `then` continues right behind the last header. For {20, "free"} its first 12 bytes are the
  // rest of that atom (20 - 8), and the next atom's header begins with the 13th, at byte 20 of the
  // cluster. For {1, "mdat"}, where size 1 announces a 64-bit size, it holds those eight bytes.
  c.insert(c.end(), then.begin(), then.end());
  // Zeros pad the cluster to 512 bytes. An atom of 4000 bytes thus ends beyond the data, and the
  // free space case of that size has to be decided without seeing what follows.
  c.resize(512, 0);
  return c;
}

// A valid start of a bitmap, which BmpNeedsItsHeaderFields then breaks byte by byte. The data
// offset at byte 10 is 54, the 14-byte file header plus the 40-byte information header, whose size
// is at byte 14.
std::vector<uint8_t> Bmp() {
  // "BM", file size, two reserved words 0, data offset 54, header size 40.
  return Cluster({'B', 'M', 0x36, 0x10, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0});
}

// Most accepted forms stand beside a near miss that differs in one field, so loosening a check
// fails a case here. The JPEG lengths count their own two bytes: a quantisation table needs 2 + 1
// + 64 = 67, and a frame of three components 8 + 3 * 3 = 17. A movie header has 108 bytes in
// version 0 and 120 in version 1, so size and version must agree. The cr2 case also begins with
// the TIFF bytes and must still get its own kind, from the "CR" at byte 8.
TEST(ClassifyContent, RecognisesEachKind) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    ContentKind kind;
  } cases[] = {
      {"FAT directory", FatDirectory(), ContentFatDirectory},
      {"FAT directory without ..", Cluster(".          "), ContentOther},
      {"text", Cluster({0x0D, 0x0A, 'h', 'i'}), ContentText},
      {"html upper", Cluster("<HTML>"), ContentHtml},
      {"html lower", Cluster("<html lang=en>"), ContentHtml},
      {"doctype", Cluster("<!DOCTYPE HTML PUBLIC"), ContentHtml},
      {"doctype lower", Cluster("<!doctype html>"), ContentOther},
      {"head", Cluster("<HEAD>"), ContentHtml},
      {"xml", Cluster("<?xml version"), ContentXml},
      {"xml without space", Cluster("<?xml?"), ContentOther},
      {"schema", Cluster("<schema"), ContentXml},
      {"xml tag", Cluster("<xml a"), ContentXml},
      {"zip", Cluster({'P', 'K', 3, 4}), ContentZip},
      {"zip spanned", Cluster({'P', 'K', 7, 8}), ContentOther},
      {"executable", Cluster("MZ"), ContentExecutable},
      {"jfif", Cluster({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}), ContentJpeg},
      {"exif", Cluster({0xFF, 0xD8, 0xFF, 0xE1, 0x1F, 0xFE, 'E', 'x', 'i', 'f', 0}), ContentJpeg},
      {"spiff", Cluster({0xFF, 0xD8, 0xFF, 0xE8, 0, 30, 'S', 'P', 'I', 'F', 'F', 0}), ContentJpeg},
      // Every marker a JPEG may begin with, with a length its segment can have.
      {"quantisation tables first", Cluster({0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0}), ContentJpeg},
      {"quantisation table too short", Cluster({0xFF, 0xD8, 0xFF, 0xDB, 0, 66}), ContentOther},
      {"huffman tables first", Cluster({0xFF, 0xD8, 0xFF, 0xC4, 0, 31, 0}), ContentJpeg},
      {"restart interval first", Cluster({0xFF, 0xD8, 0xFF, 0xDD, 0, 4, 0, 8}), ContentJpeg},
      {"restart interval of another length", Cluster({0xFF, 0xD8, 0xFF, 0xDD, 0, 5, 0, 8}), ContentOther},
      {"baseline frame first", Cluster({0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8}), ContentJpeg},
      {"progressive frame first", Cluster({0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8}), ContentJpeg},
      {"frame length not 8 + 3n", Cluster({0xFF, 0xD8, 0xFF, 0xC0, 0, 16, 8}), ContentOther},
      {"reserved JPG marker", Cluster({0xFF, 0xD8, 0xFF, 0xC8, 0, 17, 8}), ContentOther},
      {"arithmetic conditioning first", Cluster({0xFF, 0xD8, 0xFF, 0xCC, 0, 4, 0, 0}), ContentJpeg},
      {"xmp segment first", Cluster({0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x20, 'h', 't', 't', 'p'}), ContentJpeg},
      {"icc profile first", Cluster({0xFF, 0xD8, 0xFF, 0xE2, 0x0C, 0x58, 'I', 'C', 'C', '_'}), ContentJpeg},
      {"adobe segment first", Cluster({0xFF, 0xD8, 0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e'}), ContentJpeg},
      {"app12 first", Cluster({0xFF, 0xD8, 0xFF, 0xEC, 0, 17, 'D', 'u', 'c', 'k'}), ContentJpeg},
      {"comment first", Cluster({0xFF, 0xD8, 0xFF, 0xFE, 0, 5, 'h', 'i', '!'}), ContentJpeg},
      {"application segment of length 1", Cluster({0xFF, 0xD8, 0xFF, 0xE0, 0, 1}), ContentOther},
      {"start of scan first", Cluster({0xFF, 0xD8, 0xFF, 0xDA, 0, 8}), ContentOther},
      {"fill byte first", Cluster({0xFF, 0xD8, 0xFF, 0xFF, 0xE0, 0, 16}), ContentOther},
      {"tiff intel", Cluster({'I', 'I', '*', 0}), ContentTiff},
      {"tiff motorola", Cluster({'M', 'M', 0, '*'}), ContentTiff},
      {"png", Cluster({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}), ContentPng},
      {"png byte 8 not 0", Cluster({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1}), ContentOther},
      {"gif89a", Cluster("GIF89a"), ContentGif},
      {"gif87a", Cluster("GIF87a"), ContentGif},
      {"gif88a", Cluster("GIF88a"), ContentOther},
      {"psd", Cluster({'8', 'B', 'P', 'S', 0, 1}), ContentPsd},
      {"psb", Cluster({'8', 'B', 'P', 'S', 0, 2}), ContentOther},
      {"bmp", Bmp(), ContentBmp},
      {"ole", Cluster({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}), ContentOleDocument},
      {"mft record", MftRecord(0x30, 3, 0x38), ContentMftRecord},
      {"old mft record", MftRecord(0x2A, 3, 0x30), ContentMftRecord},
      {"mft record without fixups", MftRecord(0x30, 0, 0x38), ContentOther},
      {"mft record, odd fixup offset", MftRecord(0x28, 3, 0x38), ContentOther},
      {"mft record, first attribute past 1024", MftRecord(0x30, 3, 1025), ContentOther},
      {"mft record, first attribute at 1024", MftRecord(0x30, 3, 1024), ContentMftRecord},
      {"zeros", std::vector<uint8_t>(64, 0), ContentOther},
      // Media files by their ftyp box: size, "ftyp", major brand, minor version, compatible brands.
      {"heic", Ftyp(28, "heic", "mif1heicmiaf"), ContentHeic},
      {"heif named by its codec", Ftyp(28, "mif1", "mif1heicmiaf"), ContentHeic},
      {"avif named by its codec", Ftyp(28, "mif1", "mif1avifmiaf"), ContentAvif},
      {"heif of no known codec", Ftyp(24, "mif1", "mif1miaf"), ContentHeif},
      {"avif", Ftyp(28, "avif", "avifmif1miaf"), ContentAvif},
      {"cr3", Ftyp(24, "crx ", "crx isom"), ContentCr3},
      {"mp4", Ftyp(32, "isom", "isomiso2avc1mp41"), ContentMp4},
      {"mp4 mp42", Ftyp(24, "mp42", "mp42isom"), ContentMp4},
      {"mov", Ftyp(20, "qt  ", "qt  "), ContentMov},
      {"3gp", Ftyp(28, "3gp4", "3gp4isomiso2"), Content3gp},
      {"3g2", Ftyp(24, "3g2a", "3g2a"), Content3gp},
      {"audio brand", Ftyp(24, "M4A ", "M4A mp42"), ContentOther},
      {"ftyp shorter than its brands", Ftyp(12, "isom", ""), ContentOther},
      {"ftyp of odd size", Ftyp(26, "isom", "isomavc1"), ContentOther},
      {"ftyp too large", Ftyp(0x10000, "isom", "isom"), ContentOther},
      // Old QuickTime movies, before ftyp: the atoms such a movie begins with.
      {"old mov, movie first", Atoms({{900, "moov"}, {108, "mvhd"}}, {0}), ContentMov},
      {"old mov, movie first, header version 1", Atoms({{900, "moov"}, {120, "mvhd"}}, {1}), ContentMov},
      {"old mov, compressed movie", Atoms({{900, "moov"}, {600, "cmov"}}), ContentMov},
      {"old mov, wide then media data", Atoms({{8, "wide"}, {19252, "mdat"}}), ContentMov},
      {"old mov, media data first", Atoms({{19252, "mdat"}}), ContentMov},
      {"old mov, 64-bit media data", Atoms({{1, "mdat"}}, {0, 0, 0, 1, 0, 0, 0, 0}), ContentMov},
      {"old mov, free space then wide", Atoms({{20, "free"}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 'w', 'i', 'd', 'e'}),
       ContentMov},
      {"old mov, large free space", Atoms({{4000, "free"}}), ContentMov},
      {"old mov, preview first", Atoms({{20, "pnot"}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'P', 'I', 0, 0, 0x10, 0, 'P', 'I', 'C', 'T'}),
       ContentMov},
      {"movie header of another size", Atoms({{900, "moov"}, {100, "mvhd"}}, {0}), ContentOther},
      {"movie header version 1 in 108 bytes", Atoms({{900, "moov"}, {108, "mvhd"}}, {1}), ContentOther},
      {"movie without its header first", Atoms({{900, "moov"}, {900, "trak"}}), ContentOther},
      {"movie smaller than its header", Atoms({{100, "moov"}, {108, "mvhd"}}, {0}), ContentOther},
      {"wide of 16 bytes", Atoms({{16, "wide"}, {19252, "mdat"}}), ContentOther},
      {"wide then no media data", Atoms({{8, "wide"}, {900, "moov"}}), ContentOther},
      {"media data smaller than a header", Atoms({{12, "mdat"}}), ContentOther},
      {"free space then text", Atoms({{20, "free"}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 't', 'e', 'x', 't'}),
       ContentOther},
      {"free space of 4 bytes", Atoms({{4, "free"}, {8, "wide"}}), ContentOther},
      {"preview of another size", Atoms({{24, "pnot"}}), ContentOther},
      {"avi", Cluster({'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'A', 'V', 'I', ' '}), ContentAvi},
      {"wave", Cluster({'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'A', 'V', 'E'}), ContentOther},
      {"cr2", Cluster({'I', 'I', '*', 0, 0x10, 0, 0, 0, 'C', 'R', 2, 0}), ContentCr2},
      {"orf", Cluster("IIRO"), ContentOrf},
      {"orf sp", Cluster("IIRS"), ContentOrf},
      {"orf motorola", Cluster("MMOR"), ContentOrf},
      {"rw2", Cluster({'I', 'I', 'U', 0, 0x18, 0, 0, 0}), ContentRw2},
      {"raf", Cluster("FUJIFILMCCD-RAW 0201"), ContentRaf},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, which would otherwise show no more than the bytes and
    // the two kinds.
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT, so that one wrong kind does not hide the results of the cases
    // after it.
    EXPECT_EQ(ClassifyContent(c.bytes), c.kind);
  }
}

TEST(ClassifyContent, OldMovieCutShortIsNone) {
  // A movie atom and its header's size and type, the header's version byte
  // past the bytes given.
  const std::vector<uint8_t> cut = {0, 0x22, 0x21, 0, 'm', 'o', 'o', 'v', 0, 0, 0, 0x6C, 'm', 'v', 'h', 'd'};
  // The 16 bytes end right after "mvhd". The sizes are plausible (0x222100 for the movie, 0x6C =
  // 108 for its header), but the version that 108 must match would be byte 16.
  EXPECT_EQ(ClassifyContent(cut), ContentOther);
  std::vector<uint8_t> whole = cut;
  // Version 0 is the one that goes with 108 bytes, so this single byte completes the match.
  whole.push_back(0);
  EXPECT_EQ(ClassifyContent(whole), ContentMov);
}

TEST(ClassifyContent, BmpNeedsItsHeaderFields) {
  std::vector<uint8_t> b = Bmp();
  // The broken copies below are expected to be ContentOther, which would prove nothing if the
  // unbroken header were not recognised first. Hence ASSERT.
  ASSERT_EQ(ClassifyContent(b), ContentBmp);
  // Each entry replaces one byte. Offsets 6 and 9 make a reserved word nonzero. At 14, the header
  // size becomes 41 or 0, and a 1 at 15 makes it 0x128 = 296. A 1 at 13, the top byte of the data
  // offset, turns 54 into 0x01000036, over 16 million.
  const struct {
    size_t offset;
    uint8_t value;
  } breaks[] = {{6, 1}, {9, 1}, {14, 41}, {14, 0}, {15, 1}, {13, 1}};
  for (const auto& br : breaks) {
    // A fresh copy for each entry, so that just one field is wrong at a time.
    std::vector<uint8_t> broken = b;
    broken[br.offset] = br.value;
    EXPECT_EQ(ClassifyContent(broken), ContentOther) << br.offset;
  }
  // Every information header size writers use.
  for (uint8_t size : {12, 40, 52, 56, 64, 108, 124}) {
    std::vector<uint8_t> other = b;
    // These sizes fit in the low byte, and bytes 15 to 17 are already 0. The data offset stays 54
    // even for a header of 124 bytes, so the two fields are not required to agree.
    other[14] = size;
    // The conversion to int prints the size as a number. A uint8_t would be streamed as a
    // character.
    EXPECT_EQ(ClassifyContent(other), ContentBmp) << int{size};
  }
  std::vector<uint8_t> noOffset = b;
  // Byte 13 is 0 already, so clearing these three makes the whole data offset 0.
  noOffset[10] = noOffset[11] = noOffset[12] = 0;
  EXPECT_EQ(ClassifyContent(noOffset), ContentOther);
}

// In the JPEG case, 0x4D is not a marker the classifier accepts after the 0xFF, so the start fails
// there and no other kind may be returned.
TEST(ClassifyContent, TestOrderDecides) {
  // "MZ" of an executable only when no earlier test holds; a FAT directory
  // comes before everything.
  std::vector<uint8_t> dir = FatDirectory();
  EXPECT_EQ(ClassifyContent(dir), ContentFatDirectory);
  // A JPEG start decides alone: with a failing marker it is "other", even if
  // later tests (text, executable) could hold for other bytes.
  EXPECT_EQ(ClassifyContent(Cluster({0xFF, 0xD8, 0xFF, 0x4D, 0x5A})), ContentOther);
}

TEST(ClassifyContent, NeverLooksPastTheSpanOrByte42) {
  // An empty span has no first byte to read and must give ContentOther.
  EXPECT_EQ(ClassifyContent(ByteSpan()), ContentOther);
  // Short spans: each test that needs a byte the span lacks fails, those
  // that fit still decide. Heap copies of exactly the given size, so that
  // AddressSanitizer sees any read past the end.
  const struct {
    std::vector<uint8_t> bytes;
    ContentKind kind;
  } cases[] = {
      {{'M'}, ContentOther},
      {{'M', 'Z'}, ContentExecutable},
      {{0x0D, 0x0A}, ContentText},
      {{'P', 'K', 3}, ContentOther},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0}, ContentOther},  // the segment length's second byte is missing
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, ContentJpeg},
      {{'I', 'I', '*', 0}, ContentTiff},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> exact(c.bytes);
    // The pairs show where a signature becomes decidable: "M" is nothing yet, while "MZ" is
    // enough.
    EXPECT_EQ(ClassifyContent(ByteSpan(exact.data(), exact.size())), c.kind);
  }
  // A FAT directory needs byte 42; 42 bytes are not enough.
  std::vector<uint8_t> dir = FatDirectory();
  // 43 bytes are bytes 0 to 42, just up to the last space of the ".." name.
  EXPECT_EQ(ClassifyContent(ByteSpan(dir.data(), 43)), ContentFatDirectory);
  EXPECT_EQ(ClassifyContent(ByteSpan(dir.data(), 42)), ContentOther);
}

// The extension is taken from the end of the name, in either letter case, and must have its dot
// and at least one character before it. That makes 5 characters the minimum for three letters
// ("a.jpg") and 6 for four ("x.jpeg"). In "a.b.jpg" the last dot counts. The kinds follow what
// ClassifyContent returns for such files, so camera files that start as plain TIFF map to
// ContentTiff.
TEST(ContentKindFromExtension, ThreeAndFourLetterExtensions) {
  const struct {
    const char* name;
    ContentKind kind;
  } cases[] = {
      {".jpg", ContentOther},  // 4 characters: too short
      {"a.jpg", ContentJpeg},
      {"page.html", ContentHtml},
      {"x.HTM", ContentHtml},
      {"x.jpeg", ContentJpeg},
      {"archive.tar", ContentOther},
      {"notes.TXT", ContentText},
      {"boot.ini", ContentText},
      {"readme.text", ContentText},
      {"a.xml", ContentXml},
      {"a.zip", ContentZip},
      {"setup.exe", ContentExecutable},
      {"k.dll", ContentExecutable},
      {"v.vxd", ContentExecutable},
      {"scan.tif", ContentTiff},
      {"scan.TIFF", ContentTiff},
      {"raw.nef", ContentTiff},
      {"raw.DNG", ContentTiff},  // raw files that begin as a TIFF does are TIFF to the classifier
      {"raw.arw", ContentTiff},
      {"raw.pef", ContentTiff},
      {"raw.cr2", ContentCr2},
      {"raw.orf", ContentOrf},
      {"raw.rw2", ContentRw2},
      {"raw.raf", ContentRaf},
      {"raw.cr3", ContentCr3},
      {"IMG_0001.HEIC", ContentHeic},
      {"a.heif", ContentHeif},
      {"a.avif", ContentAvif},
      {"clip.mp4", ContentMp4},
      {"clip.m4v", ContentMp4},
      {"clip.MOV", ContentMov},
      {"clip.3gp", Content3gp},
      {"clip.avi", ContentAvi},
      {"i.png", ContentPng},
      {"i.gif", ContentGif},
      {"i.psd", ContentPsd},
      {"i.bmp", ContentBmp},
      {"d.doc", ContentOleDocument},
      {"d.dot", ContentOleDocument},
      {"d.xls", ContentOleDocument},
      {"d.ppt", ContentOleDocument},
      {"d.wri", ContentOleDocument},
      {"d.mix", ContentOleDocument},
      {".html", ContentOther},  // 5 characters, four-letter extensions need 6
      {"a.docx", ContentOther},
      {"jpg", ContentOther},
      {"", ContentOther},
      {"abcde", ContentOther},
      {"a.b.jpg", ContentJpeg},
      {"photo jpg", ContentOther},
      {"\xC3\xA9t\xC3\xA9.JPG", ContentJpeg},
  };
  for (const auto& c : cases) {
    // Shows which name failed, since the comparison itself prints just the kinds.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentKindFromExtension(c.name), c.kind);
  }
}

}  // namespace
