// Pixel-pair reordering: swaps A B A to B A A in smooth areas of a frame where that shortens its LZW
// code stream, measured with the LZW estimator.
#pragma once

#include <cstdint>
#include <optional>

class OvAnimation;
class OvGIFFrame;
class OvIndexedImage;

// Candidate pairs of one scan of the unchanged image, the transparent index playing no part; 0 for
// images narrower than 5 pixels or lower than 2 rows.
std::uint32_t CountSwapCandidates(const OvIndexedImage& image);

// For frames without transparency: every candidate pair is swapped for good only when that makes the
// frame's estimated code stream strictly shorter. Frames with too many candidates to measure each one
// go to the greedy post-dither pass instead, which swaps every candidate.
void ReorderPixelPairs(OvIndexedImage& image);

// As ReorderPixelPairs for frames with transparency: pairs holding transparentIndex are left alone.
void ReorderPixelPairsKeeping(OvIndexedImage& image, std::uint8_t transparentIndex);

// The straightforward form of both: one whole-frame LZW estimate per candidate. It makes the same
// choices as the two above, which reach them faster; it is the yardstick they are checked against.
void ReorderPixelPairsByFullEstimate(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex);

// Pixel-pair reordering of every frame, keeping each frame's transparent index out of it; frames are
// reordered on up to threadCount threads at once (0: one per core). With straightforward, on one
// thread and with a whole-frame estimate per candidate.
void ReorderFramePixelPairs(OvAnimation& animation, unsigned threadCount = 0, bool straightforward = false);
// The same for one frame.
void ReorderFramePixelPairs(OvGIFFrame& frame, bool straightforward = false);
