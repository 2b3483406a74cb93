// ZstdPatch.h over libzstd. Decoding is one call into the caller's buffer: no streaming
// window, so the memory is the caller's three buffers and the decoder's context.
#include "engine/delta/ZstdPatch.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: the window a frame asks for
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vel {

namespace {

constexpr std::uint64_t kLargestWindow = kMaxPatchedFile * 2;
// Beyond this much of base and target together, level 19's optimal parser, slowed by the
// long matches a patch is made of, needs half a minute and more per 8 MiB file; level 9
// makes the patch of a 1 % change about 15 % larger at a hundred times the speed.
constexpr std::uint64_t kQuickLevelFrom = 16ull << 20;
constexpr int kLargeInputLevel = 9;

struct FreeDCtx {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

PatchOutcome Damaged(const std::string& detail) {
  return PatchOutcome::Failed(PatchProblem::Damaged, "Der Patch ist beschädigt (" + detail + ").");
}

PatchOutcome TooLarge() {
  return PatchOutcome::Failed(PatchProblem::TooLarge,
                              "Der Patch ist für größere Dateien gemacht, als das Programm mit Patches "
                              "aktualisiert (bis " + std::to_string(kMaxPatchedFile >> 20) + " MiB).");
}

PatchOutcome WrongSize(const std::string& decoded, std::size_t expected) {
  return PatchOutcome::Failed(PatchProblem::WrongSize, "Der Patch ergibt " + decoded + " statt der erwarteten " +
                                                           std::to_string(expected) + " Bytes.");
}

PatchOutcome WrongSize(unsigned long long decoded, std::size_t expected) {
  return WrongSize(std::to_string(decoded) + " Bytes", expected);
}

// The smallest window log whose window holds bytes, within zstd's bounds.
int WindowLogFor(std::uint64_t bytes) {
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < ZSTD_WINDOWLOG_MAX && (std::uint64_t{1} << log) < bytes) ++log;
  return log;
}

void Check(std::size_t code, const char* what) {
  if (ZSTD_isError(code)) throw std::runtime_error(std::string(what) + ": " + ZSTD_getErrorName(code));
}

}  // namespace

bool ZstdAvailable() { return true; }

PatchOutcome ApplyZstdPatch(std::string_view base, std::string_view patch, char* out, std::size_t outSize) {
  if (base.size() > kMaxPatchedFile || outSize > kMaxPatchedFile) return TooLarge();

  // What the frame says about itself, before anything is decoded: one frame, its window
  // and the size it decodes to.
  ZSTD_frameHeader header{};
  const std::size_t headerResult = ZSTD_getFrameHeader(&header, patch.data(), patch.size());
  if (ZSTD_isError(headerResult)) {
    // A window beyond what this machine's libzstd can address at all.
    if (ZSTD_getErrorCode(headerResult) == ZSTD_error_frameParameter_windowTooLarge) return TooLarge();
    return Damaged(ZSTD_getErrorName(headerResult));
  }
  if (headerResult != 0) return Damaged("unvollständiger Kopf");
  if (header.frameType != ZSTD_frame) return Damaged("kein zstd-Frame");
  if (header.windowSize > kLargestWindow) return TooLarge();
  if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) return Damaged("ohne Größe der Datei");
  if (header.frameContentSize != outSize) return WrongSize(header.frameContentSize, outSize);
  const std::size_t frameSize = ZSTD_findFrameCompressedSize(patch.data(), patch.size());
  if (ZSTD_isError(frameSize)) return Damaged(ZSTD_getErrorName(frameSize));
  if (frameSize != patch.size()) return Damaged("Daten nach dem Frame");

  const std::unique_ptr<ZSTD_DCtx, FreeDCtx> dctx(ZSTD_createDCtx());
  if (!dctx) throw std::bad_alloc();
  std::size_t code = ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, WindowLogFor(kLargestWindow));
  if (!ZSTD_isError(code) && !base.empty()) code = ZSTD_DCtx_refPrefix(dctx.get(), base.data(), base.size());
  if (ZSTD_isError(code)) throw std::runtime_error(std::string("libzstd: ") + ZSTD_getErrorName(code));

  const std::size_t written = ZSTD_decompressDCtx(dctx.get(), out, outSize, patch.data(), patch.size());
  if (ZSTD_isError(written)) {
    switch (ZSTD_getErrorCode(written)) {
      case ZSTD_error_frameParameter_windowTooLarge:
        return TooLarge();
      case ZSTD_error_memory_allocation:
        throw std::bad_alloc();
      case ZSTD_error_dstSize_tooSmall:
        return WrongSize("mehr Bytes", outSize);
      default:
        return Damaged(ZSTD_getErrorName(written));
    }
  }
  if (written != outSize) return WrongSize(written, outSize);
  return {};
}

std::string MakeZstdPatch(std::string_view base, std::string_view target, int level) {
  if (base.size() > kMaxPatchedFile || target.size() > kMaxPatchedFile)
    throw std::runtime_error("zstd patch: base or target larger than " + std::to_string(kMaxPatchedFile) +
                             " bytes");
  const std::uint64_t span = std::uint64_t{base.size()} + target.size();
  if (span > kQuickLevelFrom) level = std::min(level, kLargeInputLevel);

  const std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::bad_alloc();
  ZSTD_CCtx* c = cctx.get();
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level), "zstd level");
  // Every byte of target may refer back to the start of base.
  const int windowLog = WindowLogFor(span);
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog), "zstd window");
  // As "zstd --patch-from" decides: where the window reaches further back than the
  // level's match finder remembers, the long-distance matcher finds the moved blocks.
  const ZSTD_compressionParameters levelParams = ZSTD_getCParams(level, target.size(), base.size());
  const int cycleLog = static_cast<int>(levelParams.chainLog) - (levelParams.strategy >= ZSTD_btlazy2 ? 1 : 0);
  if (windowLog > cycleLog)
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), "zstd long matching");
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1), "zstd content size");
  // The listed SHA-256 checks the result; a second checksum would only cost time.
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0), "zstd checksum");
  if (!base.empty()) Check(ZSTD_CCtx_refPrefix(c, base.data(), base.size()), "zstd reference");

  // Room for the worst case, left uninitialised so that only the pages the patch fills
  // are ever touched (for a large file the bound is as large as the file).
  const std::size_t bound = ZSTD_compressBound(target.size());
  const std::unique_ptr<char[]> buffer(new char[bound]);
  const std::size_t size = ZSTD_compress2(c, buffer.get(), bound, target.data(), target.size());
  Check(size, "zstd compression");
  return std::string(buffer.get(), size);
}

}  // namespace vel
