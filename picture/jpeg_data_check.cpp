#include "picture/jpeg_data_check.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>

#include <jpeglib.h>
// jerror.h after jpeglib.h: the message codes.
#include <jerror.h>

namespace {

// The most memory a check may have libjpeg use for whole-image buffers (a
// progressive picture keeps every coefficient: about 2 bytes per pixel and
// component). Larger pictures are left unchecked rather than risk the memory.
constexpr long kMaxDecoderMemory = 96L << 20;
// More scans than any writer makes: a picture with more is not a sound one
// (and each scan costs a pass over the coefficients).
constexpr int kMaxScans = 1000;
// What one refill of the decoder's input hands it at most.
constexpr size_t kMaxRefillBytes = 256u << 10;

struct Check {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  std::jmp_buf escape;
  PictureBytes* bytes = nullptr;
  uint64_t next = 0;  // the offset of the first byte not yet handed to the decoder
  uint64_t stopAt = 0;  // above 0: the check ends once the decoder was handed the bytes up to here
  bool reached = false;
  uint64_t trailingLimit = 0;  // above 0: bytes after the last row the end marker must come within
  bool rowsDone = false;
  uint64_t rowsDoneAt = 0;
  bool trailing = false;
  std::vector<float> changes;
  std::vector<float>* rowChanges = nullptr;  // where the rows' changes go, when asked for
  bool outOfMemory = false;
  bool sourceEnded = false;
  bool tooManyScans = false;
  bool warned = false;
  int code = 0;  // the message code of the error or warning that ended the decode
  char message[JMSG_LENGTH_MAX] = {};
  std::exception_ptr readError;

  uint64_t Consumed() const { return next - source.bytes_in_buffer; }
};

Check& Of(j_common_ptr cinfo) { return *static_cast<Check*>(cinfo->client_data); }

[[noreturn]] void Escape(Check& check) { std::longjmp(check.escape, 1); }

void ErrorExit(j_common_ptr cinfo) {
  Check& check = Of(cinfo);
  check.code = cinfo->err->msg_code;
  (*cinfo->err->format_message)(cinfo, check.message);
  Escape(check);
}

// Warnings (level -1) end the check: a sound picture gives none. Trace
// messages are dropped; nothing reaches stderr.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  Check& check = Of(cinfo);
  check.warned = true;
  check.code = cinfo->err->msg_code;
  (*cinfo->err->format_message)(cinfo, check.message);
  Escape(check);
}

void OutputMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  Check& check = Of(reinterpret_cast<j_common_ptr>(cinfo));
  if (check.stopAt != 0 && check.next >= check.stopAt) {
    check.reached = true;
    Escape(check);
  }
  if (check.rowsDone && check.trailingLimit != 0 && check.next - check.rowsDoneAt > check.trailingLimit) {
    check.trailing = true;
    Escape(check);
  }
  bool failed = false;
  ByteSpan more;
  try {
    more = check.bytes->From(check.next);
  } catch (...) {
    check.readError = std::current_exception();
    failed = true;
  }
  if (failed) Escape(check);
  if (more.empty()) {
    check.sourceEnded = true;
    Escape(check);
  }
  // A bound on what follows the last row is kept to within a refill or two.
  const uint64_t most = check.trailingLimit != 0 ? std::min<uint64_t>(kMaxRefillBytes, check.trailingLimit) : kMaxRefillBytes;
  if (more.size() > most) more = more.first(static_cast<size_t>(most));
  if (check.stopAt != 0 && more.size() > check.stopAt - check.next) more = more.first(check.stopAt - check.next);
  check.source.next_input_byte = more.data();
  check.source.bytes_in_buffer = more.size();
  check.next += more.size();
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  Check& check = Of(reinterpret_cast<j_common_ptr>(cinfo));
  const uint64_t n = static_cast<uint64_t>(count);
  if (n <= check.source.bytes_in_buffer) {
    check.source.next_input_byte += n;
    check.source.bytes_in_buffer -= n;
    return;
  }
  check.next += n - check.source.bytes_in_buffer;
  check.source.bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

void Progress(j_common_ptr cinfo) {
  Check& check = Of(cinfo);
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    check.tooManyScans = true;
    Escape(check);
  }
}

// Errors that say the decoder cannot judge the picture, not that it is wrong.
bool CannotJudge(int code) {
  switch (code) {
    case JERR_BAD_PRECISION:
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED:
    case JERR_NO_BACKING_STORE:
    case JERR_OUT_OF_MEMORY:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_EMPTY_IMAGE:
    case JERR_IMAGE_TOO_BIG:
      return true;
    default:
      return false;
  }
}

// Adds the mean absolute difference of the two rows to the check's row
// changes; false when there is no memory for it.
bool RecordRowChange(Check& check, const JSAMPLE* row, const JSAMPLE* above, JDIMENSION bytes) {
  uint64_t sum = 0;
  for (JDIMENSION x = 0; x < bytes; ++x) sum += static_cast<unsigned>(row[x] > above[x] ? row[x] - above[x] : above[x] - row[x]);
  try {
    check.rowChanges->push_back(static_cast<float>(sum) / static_cast<float>(bytes));
  } catch (...) {
    check.outOfMemory = true;
    return false;
  }
  return true;
}

// The decode itself, with the escape set: only trivial locals, so that
// leaving it by longjmp skips nothing that needs destroying. True when the
// picture decoded to its end.
bool Decode(Check& check) {
  if (setjmp(check.escape) != 0) return false;
  jpeg_decompress_struct& cinfo = check.cinfo;
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  cinfo.buffered_image = FALSE;
  // Grey output leaves the colour components undecoded past their
  // coefficients.
  if (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_GRAYSCALE)
    cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  const JDIMENSION rowBytes = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowBytes, 2);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, rows + (y & 1), 1);
    if (check.rowChanges && y > 0 && rowBytes > 0 && !RecordRowChange(check, rows[y & 1], rows[(y - 1) & 1], rowBytes))
      Escape(check);
  }
  check.rowsDone = true;
  check.rowsDoneAt = check.Consumed();
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

JpegDataCheck CheckJpegData(PictureBytes& bytes, const JpegCheckOptions& options) {
  Check check;
  check.bytes = &bytes;
  check.stopAt = options.stopAt;
  check.trailingLimit = options.trailingLimit;
  check.rowChanges = options.rowChanges ? &check.changes : nullptr;
  check.cinfo.err = jpeg_std_error(&check.errors);
  check.errors.error_exit = ErrorExit;
  check.errors.emit_message = EmitMessage;
  check.errors.output_message = OutputMessage;
  check.cinfo.client_data = &check;
  JpegDataCheck result;
  if (setjmp(check.escape) != 0) {  // creating the decoder failed: no memory
    result.reason = check.message;
    return result;
  }
  jpeg_create_decompress(&check.cinfo);
  check.cinfo.client_data = &check;
  check.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  check.source.init_source = InitSource;
  check.source.fill_input_buffer = FillInput;
  check.source.skip_input_data = SkipInput;
  check.source.resync_to_restart = jpeg_resync_to_restart;
  check.source.term_source = TermSource;
  check.source.next_input_byte = nullptr;
  check.source.bytes_in_buffer = 0;
  check.cinfo.src = &check.source;
  check.progress.progress_monitor = Progress;
  check.cinfo.progress = &check.progress;

  const bool whole = Decode(check);
  const uint64_t consumed = check.Consumed();
  jpeg_destroy_decompress(&check.cinfo);
  bytes.Seek(consumed);
  if (check.readError) std::rethrow_exception(check.readError);
  result.rowChanges = std::move(check.changes);
  if (whole) {
    result.verdict = JpegDataCheck::Verdict::Whole;
    result.end = consumed;
  } else if (check.reached) {
    result.verdict = JpegDataCheck::Verdict::Reached;
  } else if (check.outOfMemory) {
    result.verdict = JpegDataCheck::Verdict::Unchecked;
    result.reason = "no memory for the rows' changes";
  } else if (!check.warned && !check.sourceEnded && !check.tooManyScans && CannotJudge(check.code)) {
    result.verdict = JpegDataCheck::Verdict::Unchecked;
    result.reason = check.message;
  } else {
    result.verdict = JpegDataCheck::Verdict::Damaged;
    result.brokenAt = consumed;
    result.fault = check.sourceEnded ? JpegDataCheck::Fault::DataEnded
                   : check.rowsDone  ? JpegDataCheck::Fault::AfterLastRow
                   : check.code == JWRN_HIT_MARKER ? JpegDataCheck::Fault::AtMarker
                                                    : JpegDataCheck::Fault::InData;
    result.reason = check.sourceEnded ? "the data ends before the end-of-image marker"
                    : check.trailing  ? "no end-of-image marker after the last row"
                    : check.tooManyScans ? "more scans than a picture has"
                                         : check.message;
  }
  return result;
}
