// The JSON list read back as a saved scan: every sample's list comes back as
// the scan left it (every column of every entry, and the same lines written
// again), and hand-damaged lists are refused naming the line and the field.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "listview/json_lines.h"
#include "listview/json_object.h"
#include "listview/saved_scan.h"
#include "tests/scan_test_support.h"

namespace {

// The JSON list of a scan of `image` by `method`, written as quorvel-cli writes it.
struct ListedScan {
  // One text line per found entry, in list order, so line i of `json` and `entries[i]` describe
  // the same find. The round-trip test compares by index and relies on this.
  std::string json;
  std::vector<FoundEntry> entries;
  char letter = 0;
};

// Runs a real scan in a document that dies with the call, so whatever a test needs later has to be
// copied into the result. Callers pass a drive table that already has the image attached at
// `letter`.
ListedScan ScanToJson(const DriveTable& drives, char letter, ScanMethod method) {
  // Never passed on: it takes effect by being alive, so it must be constructed before ScanDrives
  // and stay in scope until the scan ends.
  ScriptedInterface ui;  // the scan's questions take their presets
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  // Letter C gives "C:\". Naming a root keeps the scan to that one drive; a request without one
  // goes over the drives of the table.
  doc.request.driveRoot = std::string(1, letter) + ":\\";
  doc.request.scanMethod = method;
  doc.request.namePattern.Compile("");
  ScanDrives(doc, nullptr);
  ListedScan listed;
  listed.letter = letter;
  JsonLines lines(&doc);
  for (size_t i = 0; i < doc.foundFileList.size(); ++i) {
    listed.json += lines.Line(doc.foundFileList, i);
    listed.entries.push_back(doc.foundFileList.Entry(i));
  }
  return listed;
}

// Writes a document's list with the same loop as ScanToJson but without scanning, so a loaded
// scan's text can be compared byte for byte with the text it was read from. A document with no
// entries gives an empty string.
std::string JsonOf(const COrvaneDoc& doc) {
  JsonLines lines(&doc);
  std::string json;
  for (size_t i = 0; i < doc.foundFileList.size(); ++i) json += lines.Line(doc.foundFileList, i);
  return json;
}

// Lets tests hand over text where the reader takes a stream. A refused list comes back as an empty
// optional with the reason in `error`.
std::optional<SavedScan> Read(const std::string& text, std::string* error) {
  std::istringstream in(text);
  return ReadSavedScan(in, error);
}

}  // namespace

// Scan, save, read back: every column of every entry is what the scan gave
// (the thumbnail index aside, which a list never carries), and the list
// written from the loaded scan is the list read.
TEST(SavedScan, EverySampleComesBackAsScanned) {
  struct Case {
    const char* image;
    ScanMethod method;
  };
  // The three scan methods each appear here, since the method is written into the lines and must
  // survive the trip as well.
  const Case cases[] = {
      {"fat12.img", ScanMethod::DeletedFiles},        {"fat16.img", ScanMethod::DeletedFiles},
      {"fat32.img", ScanMethod::DeletedFiles},        {"fat32-card.img", ScanMethod::DeletedFiles},
      {"ntfs.img", ScanMethod::DeletedFiles},         {"ntfs_split.img", ScanMethod::DeletedFiles},
      {"ntfs-formatted.img", ScanMethod::ClusterScan},
      {"fat16-formatted.img", ScanMethod::ClusterScan}, {"ntfs-pictures.img", ScanMethod::PictureRescue},
      {"fat32-card-formatted.img", ScanMethod::PictureRescue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    DriveTable drives;
    const char letter = drives.Attach(SamplePath(c.image));
    ASSERT_NE(letter, 0);
    const ListedScan listed = ScanToJson(drives, letter, c.method);
    // An empty scan has to stop the case here: the reader refuses a list without entries, and the
    // comparison loop below would have nothing to check.
    ASSERT_FALSE(listed.entries.empty());

    std::string error;
    std::optional<SavedScan> saved = Read(listed.json, &error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(saved->method, c.method);
    // Must hold before the next line, which takes `begin()` as the volume of the scan.
    ASSERT_EQ(saved->volumes.size(), 1u);
    EXPECT_EQ(saved->volumes.begin()->second.source, drives.Find(letter)->source);

    COrvaneDoc loaded;
    loaded.operation.drives = &drives;
    // The map goes from the letter in the list to the letter the volume has now; here they are the
    // same. `saved` is moved from, so its contents must not be read after this.
    UseSavedScan(loaded, std::move(*saved), {{letter, letter}});
    // Stops on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(loaded.foundFileList.size(), listed.entries.size());
    for (size_t i = 0; i < listed.entries.size(); ++i) {
      FoundEntry expected = listed.entries[i];
      // Levelling this one column allows a single whole-entry comparison instead of a check per
      // column.
      expected.thumbIndex = 0;
      EXPECT_EQ(loaded.foundFileList.Entry(i), expected) << "entry " << i << ": " << expected.directory << expected.name;
    }
    // The text also holds the volume's fields, such as serial and clusterBytes, so equality here
    // shows that they too were kept by the load.
    EXPECT_EQ(JsonOf(loaded), listed.json);
  }
}

// A volume attached at another letter now: the entries, their directories and
// the identity recovery checks move to it; a volume the caller does not name
// leaves its entries without a drive.
TEST(SavedScan, EntriesMoveToTheLetterTheVolumeHasNow) {
  DriveTable drives;
  const char c = drives.Attach(SamplePath("fat16.img"));
  const char d = drives.Attach(SamplePath("ntfs.img"));
  std::string json = ScanToJson(drives, c, ScanMethod::DeletedFiles).json;
  // Lists can be joined by plain appending because a line carries its own newline. Both scans must
  // use the same method: a list whose lines disagree on it is refused.
  json += ScanToJson(drives, d, ScanMethod::DeletedFiles).json;
  std::string error;
  std::optional<SavedScan> saved = Read(json, &error);
  ASSERT_TRUE(saved) << error;
  ASSERT_EQ(saved->volumes.size(), 2u);
  // Copied out now because `saved` is moved away below, while the identity is still needed to
  // check the loaded document.
  const VolumeIdentity ntfs = saved->volumes.at(d).identity;
  EXPECT_EQ(ntfs.fileSystem, "NTFS");
  // The lookup in the other direction, from a volume's identity to the letters it had in the list.
  EXPECT_EQ(SavedLettersOf(*saved, ntfs), std::vector<char>{d});

  COrvaneDoc doc;
  // Only the NTFS volume is named. Q is attached nowhere and the document has no drive table, so
  // the move rests on the saved data and this map alone.
  UseSavedScan(doc, std::move(*saved), {{d, 'Q'}});
  ASSERT_EQ(doc.operation.listedVolumes.size(), 1u);
  EXPECT_EQ(doc.operation.listedVolumes.at('Q'), ntfs);
  size_t moved = 0, left = 0;
  for (size_t i = 0; i < doc.foundFileList.size(); ++i) {
    const char drive = doc.foundFileList.driveArray[i];
    const std::string& directory = doc.foundFileList.fileDirArray[i];
    if (drive == 'Q') {
      ++moved;
      EXPECT_EQ(directory[0], 'Q');
    } else {
      ++left;
      EXPECT_EQ(drive, 0);
      // An entry left without a drive keeps the directory text it was saved with, old letter
      // included; just its drive becomes 0.
      EXPECT_EQ(directory[0], c);
    }
  }
  // Both counts must be above zero, or one branch of the loop would have passed without checking
  // an entry.
  EXPECT_GT(moved, 0u);
  EXPECT_GT(left, 0u);
}

// Hand-damaged lists: one edit of a good line each (a regular expression and
// its replacement, applied to the first line), and the fault the reader names.
TEST(SavedScan, DamagedListsAreRefusedNamingLineAndField) {
  DriveTable drives;
  const char letter = drives.Attach(SamplePath("fat16.img"));
  // The cases below edit a list of drive C:, whatever letter the image has today.
  std::string good = ScanToJson(drives, letter, ScanMethod::DeletedFiles).json;
  // Drive and directory have to be rewritten together, since the reader refuses a directory that
  // does not begin with its line's drive.
  good = std::regex_replace(good, std::regex(R"("drive":"[A-Z]")"), R"("drive":"C")");
  good = std::regex_replace(good, std::regex(R"("directory":"[A-Z]:)"), R"("directory":"C:)");
  const std::string first = good.substr(0, good.find('\n') + 1);
  // The length is counted from the end of the first line. If that line takes 100 bytes and the
  // next newline is at index 180, the length is 180 + 1 - 100 = 81, newline included.
  const std::string second = good.substr(first.size(), good.find('\n', first.size()) + 1 - first.size());
  // The patterns below name exact values of this first entry. If the sample image changes, this
  // fails once and prints the line, ahead of a string of edits that do not apply.
  ASSERT_NE(first.find(R"("size":210,)"), std::string::npos) << first;

  struct Case {
    const char* what;
    const char* pattern;
    std::string replacement;
    const char* fault;  // in the error text
  };
  // Limits follow from the line itself. 16384 sectors of 512 bytes are 8 MiB, at most 8192
  // clusters of 1024, so clusters 99999 and 9999999 lie outside. 210 bytes fit one cluster, so
  // "58,60" is one too many, and damage at 211 is past the end. 18446744073709551616 is 2^64, one
  // more than 64 bits hold. Cases matching `^\{` put a member in front of the good ones.
  const Case cases[] = {
      {"negative size", R"("size":210)", R"("size":-1)", "line 1: size: out of range"},
      {"size with a fraction", R"("size":210)", R"("size":210.5)", "size: not a whole number"},
      {"size with an exponent", R"("size":210)", R"("size":2e2)", "size: not a whole number"},
      {"size past 64 bits", R"("size":210)", R"("size":18446744073709551616)", "size: out of range"},
      {"size as a string", R"("size":210)", R"("size":"210")", "size: not a number"},
      {"no name", R"("name":"[^"]*",)", "", "name: missing"},
      {"name as a number", R"("name":"[^"]*")", R"("name":7)", "name: not a string"},
      {"name too long", R"("name":"[^"]*")", std::string(R"("name":")").append(2000, 'a').append("\""),
       "name: longer than"},
      {"directory of another drive", R"("directory":"C:)", R"("directory":"D:)", "directory: does not begin"},
      {"directory without its root", R"("directory":"[^"]*")", R"("directory":"C:")", "directory: does not begin"},
      {"drive of two letters", R"("drive":"C")", R"("drive":"CD")", "drive: longer than 1"},
      {"drive in lower case", R"("drive":"C")", R"("drive":"c")", "drive: not a drive letter"},
      {"unknown condition", R"("condition":"Good")", R"("condition":"Great")", "condition: not a condition"},
      {"first cluster past the volume", R"("firstCluster":58)", R"("firstCluster":9999999)",
       "firstCluster: out of range"},
      {"first cluster below -1", R"("firstCluster":58)", R"("firstCluster":-2)", "firstCluster: out of range"},
      {"record number below -1", R"("mft":-1)", R"("mft":-5)", "mft: out of range"},
      {"width past 16 bits", R"("width":0)", R"("width":70000)", "width: out of range"},
      {"month 13", R"("modified":"2008-06)", R"("modified":"2008-13)", "modified: not a time"},
      {"February 30", R"("modifiedUtc":"2008-06-05)", R"("modifiedUtc":"2008-02-30)", "modifiedUtc: not a UTC"},
      {"UTC time without Z", R"(:00Z")", R"(:00")", "modifiedUtc: not a UTC"},
      {"serial not hex", R"("serial":"[^"]*")", R"("serial":"XYZ")", "serial: not 8 or 16"},
      {"sector size 2000", R"("sectorBytes":512)", R"("sectorBytes":2000)", "sectorBytes: not 512"},
      {"sector size 256", R"("sectorBytes":512)", R"("sectorBytes":256)", "sectorBytes: out of range"},
      {"cluster size 3000", R"("clusterBytes":1024)", R"("clusterBytes":3000)", "clusterBytes: not a power"},
      {"no sectors", R"("sectors":16384)", R"("sectors":0)", "sectors: out of range"},
      {"unknown file system", R"("fileSystem":"FAT16")", R"("fileSystem":"EXT4")", "fileSystem: not NTFS"},
      {"relative source", R"("source":"/)", R"("source":")", "source: not an absolute path"},
      {"unknown method", R"("method":"deleted")", R"("method":"quick")", "method: not deleted"},
      {"unknown previous format", R"("previousFormat":null)", R"("previousFormat":"EXT4")", "previousFormat: not"},
      {"no volume identity (an older list)", R"(,"fileSystem".*\})", "}", "fileSystem: missing"},
      {"a member twice", R"(^\{)", R"({"size":1,)", "a member named twice"},
      {"bytes after the object", R"(\}\n)", "} x\n", "bytes after the object"},
      {"line cut short", R"(,"height".*\n)", "\n", "expected"},
      {"lone surrogate", R"("name":")", R"("name":"\ud800)", "a high surrogate without its low half"},
      {"unknown escape", R"("name":")", R"("name":"\q)", "an unknown escape"},
      {"raw control character", R"("name":")", "\"name\":\"\x01", "a control character"},
      {"not UTF-8", R"("name":")", "\"name\":\"\xff", "not UTF-8"},
      {"nested too deep", R"(^\{)", R"({"x":[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]],)", "nested too deep"},
      {"not an object", R"(^\{)", "[", "expected '{'"},
      {"camera as a number", R"(^\{)", R"({"camera":7,)", "camera: not a string"},
      {"taken not a time", R"(^\{)", R"({"taken":"yesterday",)", "taken: not a time"},
      {"damage past the file's end", R"(^\{)", R"({"damagedAt":211,)", "damagedAt: out of range"},
      {"damage at byte 0", R"(^\{)", R"({"damagedAt":0,)", "damagedAt: out of range"},
      {"clusters as a number", R"(^\{)", R"({"clusters":58,)", "clusters: not a string"},
      {"clusters not from the first cluster", R"(^\{)", R"({"clusters":"59",)",
       "clusters: the first cluster is not firstCluster"},
      {"more clusters than the size takes", R"(^\{)", R"({"clusters":"58,60",)",
       "clusters: 2 clusters for a size that takes 1"},
      {"clusters past the volume", R"(^\{)", R"({"clusters":"58-99999",)", "clusters: cluster outside the volume"},
      {"a cluster twice", R"(^\{)", R"({"clusters":"58,58",)", "clusters: cluster 58 in two stretches"},
      {"clusters not numbers", R"(^\{)", R"({"clusters":"58;59",)", "clusters: not ','"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = std::regex_replace(first, std::regex(c.pattern), c.replacement,
                                                   std::regex_constants::format_first_only);
    // A pattern that matches nothing returns the line unchanged, and the good list would then be
    // accepted for a reason unrelated to the reader.
    ASSERT_NE(damaged, first) << "the edit did not apply";
    std::string error;
    // An intact line follows the damaged one, so this also shows that one bad line refuses the
    // whole list.
    EXPECT_FALSE(Read(damaged + second, &error));
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }

  // Faults between lines: the second line of another scan, or another volume under the same letter.
  struct LinesCase {
    const char* what;
    std::string secondLine;
    const char* fault;
  };
  const LinesCase lines[] = {
      {"another method", std::regex_replace(second, std::regex(R"("method":"deleted")"), R"("method":"cluster")"),
       "line 2: method, previousFormat: not the same"},
      {"another serial", std::regex_replace(second, std::regex(R"("serial":"[^"]*")"), R"("serial":"00000001")"),
       "line 2: drive C: another volume"},
      {"an empty line", "\n", "line 2: expected '{'"},
  };
  for (const LinesCase& c : lines) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(Read(first + c.secondLine, &error));
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }

  std::string error;
  // With no line to blame, the message carries no line number and is compared whole.
  EXPECT_FALSE(Read("", &error));
  EXPECT_EQ(error, "the list holds no entry");
  // Members the reader does not know are other fields of newer lists: passed over.
  const std::string extended = std::regex_replace(first, std::regex(R"(^\{)"), R"({"future":null,"laterTimes":{"offset":"+01:00"},)");
  // Passing over is not skipping the syntax: an unknown member is still parsed, as the "nested too
  // deep" case above shows with its `x`.
  EXPECT_TRUE(Read(extended, &error)) << error;
  // Where a damaged picture breaks comes back, and is written again.
  const std::string withDamage = std::regex_replace(first, std::regex(R"(^\{)"), R"({"damagedAt":100,)");
  std::optional<SavedScan> saved = Read(withDamage, &error);
  ASSERT_TRUE(saved) << error;
  // 100 lies between the two refused offsets, 0 and 211, for this file of 210 bytes.
  EXPECT_EQ(saved->entries.at(0).file.damagedAt, 100u);
  COrvaneDoc doc;
  // The key is C because the lines were rewritten to that drive above, whatever letter the image
  // is attached at.
  UseSavedScan(doc, std::move(*saved), {{'C', 'C'}});
  EXPECT_EQ(doc.foundFileList.pictureDamagedAtArray[0], 100u);
  // The closing comma keeps a longer number such as 1000 from matching.
  EXPECT_NE(JsonOf(doc).find(R"(,"damagedAt":100,)"), std::string::npos) << JsonOf(doc);
}

// The clusters of a file found in pieces come back with its entry, and the
// list written from the loaded scan writes them again; an entry without
// them has none.
TEST(SavedScan, ClustersOfAFileInPiecesComeBack) {
  DriveTable drives;
  const char letter = drives.Attach(SamplePath("fat16.img"));
  const std::string json = ScanToJson(drives, letter, ScanMethod::DeletedFiles).json;
  const std::string first = json.substr(0, json.find('\n') + 1);
  const std::string second = json.substr(first.size(), json.find('\n', first.size()) + 1 - first.size());
  // Entry 0 (210 bytes, one cluster of 1 KiB at 58) as one stretch, entry 1 grown to three clusters in two.
  const std::string pieces = std::regex_replace(first, std::regex(R"(^\{)"), R"({"clusters":"58",)");
  std::smatch at;
  // `at` holds iterators into `second`, which must stay alive and unchanged while the match is
  // read.
  ASSERT_TRUE(std::regex_search(second, at, std::regex(R"("firstCluster":(\d+))")));
  const int64_t cluster = std::stoll(at[1]);
  // The size has to grow with the clusters, as the reader refuses more than the size takes: 2100
  // bytes exceed two clusters (2048) and fit in three (3072).
  std::string grown = std::regex_replace(second, std::regex(R"("size":\d+)"), R"("size":2100)");
  // For a first cluster of 60 this writes "60,65-66". The list must start at firstCluster, and its
  // stretches must not overlap.
  grown = std::regex_replace(grown, std::regex(R"(^\{)"),
                             "{\"clusters\":\"" + std::to_string(cluster) + "," + std::to_string(cluster + 5) + "-" +
                                 std::to_string(cluster + 6) + "\",");
  std::string error;
  std::optional<SavedScan> saved = Read(pieces + grown, &error);
  ASSERT_TRUE(saved) << error;
  ASSERT_EQ(saved->entries.size(), 2u);
  EXPECT_EQ(saved->entries[0].file.extents, (VolumeExtents{{58, 1}}));
  // An extent is a first cluster and a count, while the text gives an inclusive range: "65-66"
  // becomes {65, 2}.
  EXPECT_EQ(saved->entries[1].file.extents, (VolumeExtents{{cluster, 1}, {cluster + 5, 2}}));

  COrvaneDoc doc;
  UseSavedScan(doc, std::move(*saved), {{'C', 'C'}, {letter, letter}});
  // A null pointer means the entry has no extents, so this must stop the test before the next line
  // dereferences it.
  ASSERT_NE(doc.foundFileList.ExtentsOf(1), nullptr);
  EXPECT_EQ(*doc.foundFileList.ExtentsOf(1), (VolumeExtents{{cluster, 1}, {cluster + 5, 2}}));
  const std::string again = JsonOf(doc);
  EXPECT_NE(again.find("\"clusters\":\"" + std::to_string(cluster) + "," + std::to_string(cluster + 5) + "-"),
            std::string::npos)
      << again;
  // Lists without the member: no entry has extents, and none are written.
  saved = Read(json, &error);
  ASSERT_TRUE(saved) << error;
  // Loads into the same document on purpose: entries 0 and 1 had extents a moment ago, and the
  // loop below would find any that outlived the second load.
  UseSavedScan(doc, std::move(*saved), {{letter, letter}});
  for (size_t i = 0; i < doc.foundFileList.size(); ++i) EXPECT_EQ(doc.foundFileList.ExtentsOf(i), nullptr);
  // The plural matters: "firstCluster" and "clusterBytes" are in the lines anyway and do not
  // contain "clusters".
  EXPECT_EQ(JsonOf(doc).find("clusters"), std::string::npos);
}

// The JSON grammar itself, apart from the list's fields.
TEST(SavedScan, JsonObjectGrammar) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Accepted are free white space, nesting, a surrogate pair and a signed exponent. Refused are
  // numbers with a leading zero, no digits or a bare point, a cut literal, a trailing comma, a
  // missing colon, an unclosed string, a mismatched bracket and a short escape.
  const Case cases[] = {
      {R"({})", true},
      {R"( {"a" : 1 , "b":[1,{"c":null}],"d":"\u00e9\ud83d\ude00"} )", true},
      {R"({"a":-0.5e+3})", true},
      {R"({"a":01})", false},
      {R"({"a":-})", false},
      {R"({"a":1.})", false},
      {R"({"a":tru})", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({"a":"x)", false},
      {R"({"a":[1,2})", false},
      {R"({"a":"\u12"})", false},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<JsonObject> object = ParseJsonObject(c.text, &error);
    // Compares against the expected verdict, so a wrongly accepted text fails just as a wrongly
    // refused one does.
    EXPECT_EQ(object.has_value(), c.ok) << c.text << ": " << error;
  }
  std::string error;
  const std::optional<JsonObject> object =
      ParseJsonObject(R"({"s":"a\"b\\c\/\n\u00e9\ud83d\ude00","n":-12,"t":true,"z":null})", &error);
  ASSERT_TRUE(object) << error;
  EXPECT_EQ(object->Find("s")->text, "a\"b\\c/\n\xc3\xa9\xf0\x9f\x98\x80");
  // A number is kept as its source text, which leaves it to the field's own check to tell 210 from
  // 210.5 or 2e2 and to judge the range.
  EXPECT_EQ(object->Find("n")->text, "-12");
  EXPECT_EQ(object->Find("t")->kind, JsonValue::Kind::True);
  EXPECT_EQ(object->Find("z")->kind, JsonValue::Kind::Null);
  // An absent member gives a null pointer, unlike `z`, which is found and holds a JSON null.
  // Callers have to tell the two apart.
  EXPECT_EQ(object->Find("q"), nullptr);
}
