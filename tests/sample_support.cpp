/*
 * Turns the JSON text of a sample's manifest into plain structs, and gives the tests hashing,
 * shell commands and temporary copies of corpus volumes. LoadSampleManifest reads the text,
 * JsonReader builds a tree of Json values by recursive descent, and ParseSampleManifest copies the
 * members it has checked out of that tree. Bad JSON and missing or mistyped members end in
 * std::runtime_error. The corpus helpers report a missing folder or file through empty strings
 * instead, so a test can skip itself.
 */
#include "tests/sample_support.h"

#include "base/sha256.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

// An empty name gives the samples folder itself, with a trailing slash, which suits a directory
// iterator.
std::string SamplePath(const std::string& name) {
  return std::string(QUORVEL_SOURCE_DIR) + "/samples/" + name;
}

// ---------------------------------------------------------------------------
// A small JSON reader: enough for the manifests (objects, arrays, strings,
// numbers, true, false, null), strict about everything else.
namespace {

// One struct serves all kinds; kind tells which of the other fields has a meaning. A fresh value
// is a JSON null.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  // std::vector takes the still incomplete Json as its element type since C++17, as long as Json
  // is complete before the vector's members are used.
  std::vector<Json> items;
  // An object's members, keys and values at the same index (a vector of pairs
  // would need Json complete before its own definition ends).
  std::vector<std::string> keys;
  std::vector<Json> values;

  // Returns the first match, so the earlier of two equal keys wins. nullptr means the key is
  // absent, which differs from a present value of kind Null. The pointer leads into values and
  // lasts only while this object is left unchanged.
  const Json* Find(const std::string& key) const {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &values[i];
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  // ReadValue skips space before a value but not after it, so trailing space is passed over here
  // before anything left counts as an error.
  Json ReadDocument() {
    Json v = ReadValue(0);
    SkipSpace();
    if (pos_ != s_.size()) Fail("text after the end");
    return v;
  }

 private:
  // Bounds the recursion of ReadValue so that hostile or broken nesting can't use up the stack.
  // The outermost value has depth 0, so 33 brackets inside one another still pass and a 34th is
  // refused.
  static constexpr int kMaxDepth = 32;

  // Being noreturn, it lets value-returning functions end in a call to it. The offset is where
  // reading stood, which may be just past the offending character.
  [[noreturn]] void Fail(const std::string& why) const {
    throw std::runtime_error("manifest: " + why + " at offset " + std::to_string(pos_));
  }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
  }

  // Moves on only when the whole word matches. At the end of the text compare sees an empty piece
  // and reports a mismatch. Nothing checks what follows the word: in "truex" the x is left for the
  // caller to refuse.
  bool Take(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }

  // Chooses the kind by the first character. On return pos_ stands right behind the value, which
  // is what the loops below rely on when they look for a comma or a closing bracket.
  Json ReadValue(int depth) {
    if (depth > kMaxDepth) Fail("nested too deeply");
    SkipSpace();
    if (pos_ >= s_.size()) Fail("unexpected end");
    Json v;
    char c = s_[pos_];
    if (c == '{') {
      v.kind = Json::Object;
      ++pos_;
      SkipSpace();
      // The empty object is settled before the loop. Inside it a key is required after each comma,
      // so {"a":1,} is refused.
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return v;
      }
      for (;;) {
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '"') Fail("expected a key");
        std::string key = ReadString();
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != ':') Fail("expected ':'");
        ++pos_;
        // Key and value are pushed as a pair to keep the two vectors at the same index.
        v.keys.push_back(std::move(key));
        v.values.push_back(ReadValue(depth + 1));
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == '}') {
          ++pos_;
          return v;
        }
        Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++pos_;
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return v;
      }
      for (;;) {
        // After a comma a value must follow, so "[1,]" fails on the bracket as an unexpected
        // character.
        v.items.push_back(ReadValue(depth + 1));
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == ']') {
          ++pos_;
          return v;
        }
        Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      v.kind = Json::String;
      v.text = ReadString();
      return v;
    }
    if (Take("true")) {
      v.kind = Json::Bool;
      v.boolean = true;
      return v;
    }
    if (Take("false")) {
      v.kind = Json::Bool;
      return v;
    }
    if (Take("null")) return v;
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = pos_;
      ++pos_;
      // Gathers any run of number characters and leaves the judgement to strtod: for "1-2" it
      // stops after the 1, short of the end of the run, and the number is refused.
      while (pos_ < s_.size() && std::string_view("0123456789.eE+-").find(s_[pos_]) != std::string_view::npos)
        ++pos_;
      std::string number = s_.substr(start, pos_ - start);
      char* end = nullptr;
      v.kind = Json::Number;
      v.number = std::strtod(number.c_str(), &end);
      if (end != number.c_str() + number.size()) Fail("bad number");
      return v;
    }
    Fail("unexpected character");
  }

  // Reads exactly four hex digits, the first one highest: "00e9" gives 0xE9. The subtraction can't
  // wrap, because pos_ never passes the size.
  unsigned ReadHex4() {
    if (s_.size() - pos_ < 4) Fail("short \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char h = s_[pos_++];
      value <<= 4;
      if (h >= '0' && h <= '9') value |= unsigned(h - '0');
      else if (h >= 'a' && h <= 'f') value |= unsigned(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') value |= unsigned(h - 'A' + 10);
      else Fail("bad \\u escape");
    }
    return value;
  }

  // Writes a code point as one to four bytes, the first carrying the high bits and the others six
  // bits each. 0xE9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
  static void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  // Must be called with pos_ on the opening quote, and leaves it behind the closing one. Bytes
  // outside ASCII are copied as they are.
  std::string ReadString() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) Fail("unterminated string");
      char c = s_[pos_++];
      if (c == '"') return out;
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
      // would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) Fail("unterminated escape");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = ReadHex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (!Take("\\u")) Fail("lone surrogate");
            unsigned low = ReadHex4();
            if (low < 0xDC00 || low >= 0xE000) Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            Fail("lone surrogate");
          }
          AppendUtf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }

  // Only a reference: the text must outlive the reader.
  const std::string& s_;
  size_t pos_ = 0;
};

// Fetches a required member. A null counts as the wrong type here. The reference leads into the
// caller's tree, so that tree has to stay alive while it is used.
const Json& Member(const Json& object, const std::string& key, Json::Kind kind) {
  const Json* v = object.Find(key);
  if (!v) throw std::runtime_error("manifest: missing \"" + key + "\"");
  if (v->kind != kind) throw std::runtime_error("manifest: \"" + key + "\" has the wrong type");
  return *v;
}

// Compares the number with itself after a trip through int64_t: 1.5 comes back as 1 and is
// refused. The caller must have checked that the kind is Number.
int64_t WholeNumber(const Json& v, const std::string& key) {
  if (v.number != static_cast<double>(static_cast<int64_t>(v.number)))
    throw std::runtime_error("manifest: \"" + key + "\" is not a whole number");
  return static_cast<int64_t>(v.number);
}

int64_t Integer(const Json& object, const std::string& key) {
  return WholeNumber(Member(object, key, Json::Number), key);
}

// A number, or null (-1).
int64_t IntegerOrNull(const Json& object, const std::string& key) {
  // Looks the key up directly because Member would refuse a null. The key itself is still
  // required.
  const Json* v = object.Find(key);
  if (!v) throw std::runtime_error("manifest: missing \"" + key + "\"");
  if (v->kind == Json::Null) return -1;
  if (v->kind != Json::Number) throw std::runtime_error("manifest: \"" + key + "\" has the wrong type");
  return WholeNumber(*v, key);
}

}  // namespace

SampleManifest ParseSampleManifest(const std::string& text) {
  // The temporary reader is gone after this line, but the tree owns copies of its strings and
  // stays valid for the whole function.
  Json doc = JsonReader(text).ReadDocument();
  if (doc.kind != Json::Object) throw std::runtime_error("manifest: not an object");
  SampleManifest m;
  m.image = Member(doc, "image", Json::String).text;
  m.filesystem = Member(doc, "filesystem", Json::String).text;
  if (m.filesystem != "FAT12" && m.filesystem != "FAT16" && m.filesystem != "FAT32" && m.filesystem != "NTFS" &&
      m.filesystem != "exFAT")
    throw std::runtime_error("manifest: unknown filesystem " + m.filesystem);
  m.bytesPerSector = Integer(doc, "bytes_per_sector");
  m.bytesPerCluster = Integer(doc, "bytes_per_cluster");
  // Optional members are looked up with Find: when absent they keep the default of the struct,
  // when present they still need the right type.
  if (const Json* r = doc.Find("reformatted")) {
    if (r->kind != Json::Bool) throw std::runtime_error("manifest: \"reformatted\" has the wrong type");
    m.reformatted = r->boolean;
  }
  if (const Json* p = doc.Find("previous_format")) {
    if (p->kind != Json::String) throw std::runtime_error("manifest: \"previous_format\" has the wrong type");
    m.previousFormat = p->text;
  }
  for (const Json& f : Member(doc, "files", Json::Array).items) {
    if (f.kind != Json::Object) throw std::runtime_error("manifest: a file is not an object");
    SampleFile file;
    file.path = Member(f, "path", Json::String).text;
    file.size = Integer(f, "size");
    file.mtime = Member(f, "mtime", Json::String).text;
    file.deleted = Member(f, "deleted", Json::Bool).boolean;
    file.firstCluster = IntegerOrNull(f, "first_cluster");
    file.mft = IntegerOrNull(f, "mft");
    file.sha256 = Member(f, "sha256", Json::String).text;
    file.intact = Member(f, "intact", Json::Bool).boolean;
    file.notes = Member(f, "notes", Json::String).text;
    if (const Json* d = f.Find("dir")) {
      if (d->kind != Json::Bool) throw std::runtime_error("manifest: \"dir\" has the wrong type");
      file.dir = d->boolean;
    }
    // Pairs each optional key with the flag it sets. The pointers lead into the local file, so
    // this loop has to come before file is moved into the manifest.
    for (auto [key, field] : {std::pair<const char*, bool*>{"survived", &file.survived},
                              std::pair<const char*, bool*>{"deleted_before_format", &file.deletedBeforeFormat}}) {
      if (const Json* v = f.Find(key)) {
        if (v->kind != Json::Bool) throw std::runtime_error(std::string("manifest: \"") + key + "\" has the wrong type");
        *field = v->boolean;
      }
    }
    m.files.push_back(std::move(file));
  }
  return m;
}

// Binary mode keeps the bytes unchanged. A file that can't be opened gives the same empty string
// as an empty one, which is why LoadSampleManifest treats empty text as unreadable.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SampleManifest LoadSampleManifest(const std::string& sample) {
  std::string path = SamplePath(sample + ".manifest.json");
  std::string text = ReadWholeFile(path);
  if (text.empty()) throw std::runtime_error("cannot read " + path);
  return ParseSampleManifest(text);
}

// ---------------------------------------------------------------------------
// SHA-256 of test data, through the program's own (base/sha256.h).
std::string Sha256Hex(const void* data, size_t length) {
  Sha256 hash;
  hash.Add(data, length);
  return hash.FinishHex();
}

std::string Sha256Hex(const std::string& bytes) { return Sha256Hex(bytes.data(), bytes.size()); }

// ---------------------------------------------------------------------------
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Called only after reading to the end of the output, then waits for the command to finish.
  int rc = ::pclose(pipe);
  // A command killed by a signal gives -1, like a failed pclose. A program the shell can't find is
  // an ordinary exit with the shell's own code, 127, not -1.
  if (status) *status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  return out;
}

namespace {

// Within single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. a'b becomes 'a'\''b'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The size test comes first because the subtraction would wrap for a string shorter than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string CorpusDir() {
  std::error_code ec;
  // The variable counts only if it names an existing folder; otherwise the folder beside the
  // source tree is tried.
  if (const char* env = std::getenv("QUORVEL_CORPUS_DIR"); env && *env && std::filesystem::is_directory(env, ec))
    return env;
  std::string beside = std::string(QUORVEL_SOURCE_DIR) + "/../shared/corpus";
  if (std::filesystem::is_directory(beside, ec)) return beside;
  return "";
}

UnpackedCorpus::UnpackedCorpus(const std::string& file) {
  std::string corpus = CorpusDir();
  std::string source = corpus + "/" + file;
  std::error_code ec;
  // With no corpus folder, source would be a path from the root, hence the separate test for an
  // empty corpus. Returning here leaves both members empty, and nothing needs removing.
  if (corpus.empty() || !std::filesystem::is_regular_file(source, ec)) return;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvel-corpus-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer with its
  // own terminating zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return;
  // Set before unpacking, so that the destructor removes the folder even when unpacking fails.
  dir_ = buffer.data();
  int status = -1;
  if (EndsWith(file, ".zip")) {
    RunCommand("unzip -q -o " + ShellQuote(source) + " -d " + ShellQuote(dir_), &status);
    if (status != 0) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_, ec)) {
      if (entry.is_regular_file() && entry.path().extension() == ".dd") {
        image_ = entry.path().string();
        break;
      }
    }
  } else if (EndsWith(file, ".gz")) {
    // Drops the three characters of ".gz": fat16_moved.raw.gz unpacks to fat16_moved.raw.
    std::string target = dir_ + "/" + file.substr(0, file.size() - 3);
    RunCommand("gunzip -c " + ShellQuote(source) + " > " + ShellQuote(target), &status);
    // A failed gunzip may leave a partial target behind, so the image is named only on success.
    if (status == 0) image_ = target;
  }
}

UnpackedCorpus::~UnpackedCorpus() {
  if (!dir_.empty()) {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}
