// PTOpt: the optimization engine. Loads a GIF file into an animation, transforms it in a full pass
// and a lighter re-pass, measures each candidate by writing it into a counting sink, and rewrites the
// file only when a candidate is strictly smaller.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvColor.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFRecode.h"
#include "PTOptRewrite.h"

class PTOptHost;
struct PTOptStreamedResult;

struct PTOptOptions {
    // Measure only: no backup is made and nothing is written. The result is the size the file would
    // get. After a full pass that would have rewritten the file, the re-pass is skipped, since it
    // works on the written stream; the result is then the full pass's size, which the real run's
    // re-pass can only improve on.
    bool dryRun = false;
    // The memory a file may claim at once: the decoded frames held together (a batch on the fast
    // path, every frame on the straightforward one) and a screen-sized buffer. A file whose frame
    // and screen alone need more is left alone.
    std::uint64_t memoryLimit = OvGIFFile::kDefaultMemoryLimit;
    // Threads that work on the frames of one file at once (0: one per core). The result does not
    // depend on it.
    unsigned frameThreads = 0;
    // The straightforward path: one thread, and every reordering candidate measured by a whole-frame
    // estimate. It gives the same bytes as the fast path, far more slowly; tests hold the fast path
    // to it.
    bool straightforward = false;
    // Keeps the stream of the last pass that found a gain, for TakeKeptStream, so that a dry run can
    // be compared with what it would have written. The straightforward path keeps none.
    bool keepStream = false;
    // How the frames of a stream that is kept are coded. Every decision is taken by the size of the
    // stream as the writer codes it (greedy); best then codes the kept stream's frames again.
    OvLZWCoding coding = OvLZWCoding::greedy;
    // The lossless pass instead of the full pass and re-pass: every frame shows exactly the pixels
    // of the original (see PTOptLossless). It crops whatever the preferences say, since the logical
    // screen keeps its size, and the straightforward path does not apply to it.
    bool lossless = false;
};

class PTOpt {
public:
    explicit PTOpt(PTOptHost& host, PTOptOptions options = {}) : host(host), options(options) {}

    const PTOptOptions& GetOptions() const { return options; }
    void SetOptions(const PTOptOptions& newOptions) { options = newOptions; }

    // The full pass, then the re-pass (with lossless, the lossless pass alone). Returns fileSize when
    // nothing was written, otherwise the size of the stream last written. A file that cannot be read,
    // is no GIF or has no frames gives fileSize; a failing transformation leaves the file alone and
    // gives fileSize. Errors while measuring, backing up or writing are thrown on.
    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize);
    // The re-pass over the file as it stands: comments dropped, crop, background index and pixel-pair
    // reordering only. backupDone tells that this optimization has made the backup already.
    std::uint32_t ReoptimizeGIFFile(const char* fileName, std::uint32_t sizeSoFar, bool backupDone);
    // With keepStream: the stream behind the size the last OptimizeGIFFile returned, when that size
    // was below the file's; empty otherwise.
    std::vector<std::uint8_t> TakeKeptStream() { return std::exchange(keptStream, {}); }

private:
    // stopped: the file could not be loaded or a transformation failed; nothing more is tried.
    enum class PassOutcome { stopped, noGain, written };
    struct PassResult {
        PassOutcome outcome;
        std::uint32_t size;                  // the measured size as the writer codes it, when there was one
        std::uint32_t writtenSize = 0;       // the size of the stream kept, with the options' coding
    };
    enum class PassKind { full, re, lossless };

    // Measures the pass's stream and replaces the file when it is below sizeSoFar, backing the file up
    // first unless backupDone. The fast path streams the frames through the steps a batch at a time.
    PassResult RunPass(const char* fileName, std::uint32_t sizeSoFar, bool backupDone, PassKind kind);
    // The pass's stream on the fast path.
    PTOptStreamedResult MeasurePass(const char* fileName, std::uint32_t sizeSoFar, PassKind kind);
    // The straightforward path: the whole animation loaded, transformed step by step on one thread,
    // measured, and written afresh.
    PassResult RunPassInMemory(const char* fileName, std::uint32_t sizeSoFar, bool backupDone, PassKind kind,
                               const PTOptFileStamp& loadedVersion);
    // The end of both paths: a stream below sizeSoFar is coded as the options say and replaces the
    // file (unless this is a dry run), which loadedVersion must still be.
    PassResult KeepStream(const char* fileName, std::uint32_t sizeSoFar, bool backupDone, PassKind kind,
                          const PTOptFileStamp& loadedVersion, std::vector<std::uint8_t> stream);
    // Replaces the file, still as the full pass wrote it (uncoded), with that stream coded the best way;
    // returns the file's size then (writtenSize when it could not be replaced).
    std::uint32_t WriteCodedStream(const char* fileName, const std::vector<std::uint8_t>& uncoded, std::uint32_t writtenSize);
    void RunFullPassSteps(OvAnimation& animation, OvColor backgroundColor);
    void RunRePassSteps(OvAnimation& animation, OvColor backgroundColor);

    PTOptHost& host;
    PTOptOptions options;
    std::vector<std::uint8_t> keptStream;
    // The full pass's stream as written, while its best coding waits for the re-pass's outcome.
    std::vector<std::uint8_t> uncodedStream;
    PTOptFileStamp uncodedVersion;
};

// The whole file as a new animation of GIF frames, each carrying the file's background color (the
// global entry at the background index, black when there is no such entry); null on any failure,
// for a file that is no GIF, for a file without frames, and for a file whose declared frames and
// screen would need more than memoryLimit bytes. The frames are made from the decoded images on up
// to threadCount threads (0: one per core).
std::unique_ptr<OvAnimation> LoadGIFAnimation(const char* fileName,
                                              std::uint64_t memoryLimit = OvGIFFile::kDefaultMemoryLimit,
                                              unsigned threadCount = 1);

// With a file name, replaces that file with the animation as a GIF stream (written completely beside
// it first) and returns 0; with null, returns the number of bytes the stream would have. Chooses the
// background index for backgroundColor first and prepares every frame for writing (control block
// where needed, transparent index chosen and filled in). With loadedVersion, a file that is no longer
// that version when the new stream is complete is left alone and errGeneral is thrown.
std::uint32_t WriteGIFAnimation(const char* fileName, OvAnimation& animation, OvColor backgroundColor,
                                const PTOptFileStamp* loadedVersion = nullptr);

// The comments of the animation's global information, removed and destroyed.
void DropComments(OvAnimation& animation);
