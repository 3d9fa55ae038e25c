#pragma once
// Every measured constant of the exact count, in one place. Each says what it decides, what
// the measurement found, and (the "Again:" line) the benchmark that measures it again: run
// that, change the constant, rebuild and run it once more side by side. The choice among
// the methods, both ends and the threads that these feed is count_choice.h.

#include <cstddef>
#include <cstdint>

namespace exact_count::tuning {

// --- Which method ---------------------------------------------------------------------

// Never: a length no word reaches.
inline constexpr std::size_t kNever = SIZE_MAX;

// By the number of different letters (the index), the length from which the product tree
// was faster than the letter-by-letter count (both ends included where they pay) at every
// measured length, both on two threads and both on all CPUs, with some room; over nine
// and more letters the tree was slower throughout. Over one letter the count stays tiny,
// and the tree's leaves and small products beat the letter-by-letter count's threads and
// passes.
// Again: bench_count_tree --part2 (--letters K for one row).
inline constexpr std::size_t kTreeFrom[] = {kNever,  50000,   20000,   100000, 700000,
                                            1000000, 1500000, 3000000, 4000000};

// Letter by letter, from both ends (count_both_ends.h) instead of from the front: the
// halved work pays for the join (one product per letter that occurs in both halves) from a
// length that grows with the number of different letters. Up to `different` letters, the
// length from which both ends were faster on one thread at every length measured (on more
// threads they paid earlier still). Over more than 128 letters they were still slower at
// 2·10^6 letters and faster at 4·10^6 (1.36× on 15 threads).
// Again: bench_count_big --ends.
struct BothEndsFrom {
  std::size_t different, length;
};
inline constexpr BothEndsFrom kBothEndsFrom[] = {{9, 50000},   {16, 100000},   {30, 200000},
                                                 {64, 500000}, {128, 2000000}, {256, 4000000}};

// --- Threads --------------------------------------------------------------------------

// Letter by letter, a thread more for every so many limbs of 10^8 of the finished count:
// the ranges are small while the count is, and a thread that is idle for most of the
// count does not pay for itself (a second one paid from about 10^5 letters, eight from
// about 4·10^5).
// Again: bench_count_big --scaling, and bench_count_big (default) at 10^5 letters.
inline constexpr std::size_t kLimbsPerThread = 1536;

// The least range of limbs a worker of the letter-by-letter count takes: below it the
// hand-over between workers costs more than the worker saves.
// Again: bench_count_big --scaling.
inline constexpr std::size_t kRangeLimbs = 1024;

// The product tree: work (in its model's units of about a nanosecond) that pays for one
// more thread, about 10 ms here; starting one costs more than a small count takes.
// Again: bench_count_tree --part3 (the counts of 10^3 to 10^5 letters).
inline constexpr std::uint64_t kTreeWorkPerThread = 30000000;

// The product tree: the least segment whose halves run as separate tasks, and at least
// this many segments for every thread.
// Again: bench_count_tree --part1.
inline constexpr std::size_t kTreeTaskLetters = 4096;
inline constexpr std::size_t kTreeTasksPerThread = 8;

// The product tree: below this many limbs per entry a product is quicker done than handed
// to another thread (measured from 64 to 8192).
// Again: bench_count_tree --part1.
inline constexpr std::size_t kParallelProductLimbs = 512;

// A waiting worker of the letter-by-letter count spins this many pauses (about 30
// microseconds on the processors measured: a small part of a tile, long enough for a
// hand-over between running workers) before it sleeps in the kernel.
// Again: bench_count_big --scaling and --load.
inline constexpr int kWaitSpins = 1000;

// --- Leaves, tiles and strips ---------------------------------------------------------

// The product tree's leaves: every entry of a leaf's matrix is below 2^letters and fits
// in 128 bits. Longer leaves would run the recurrence on numbers of several words, every
// letter over all σ + 1 rows, which grows with the square of the leaf; leaves of 127
// letters made counts 10 to 20 % faster than leaves of 63.
// Again: bench_count_tree --part1.
inline constexpr std::size_t kLeafLetters = 127;

// The product tree: from this many limbs per entry the matrix products save
// multiplications for additions (Strassen–Winograd).
// Again: bench_count_tree --part1 (over 4 letters).
inline constexpr std::size_t kStrassenLimbs = 128;

// Letter by letter, the strips of all numbers together stay within this many bytes, well
// inside a core's L2 cache.
// Again: bench_count_big (default).
inline constexpr std::size_t kStripBytes = 128 * 1024;

// The narrowest strip, in limbs, and the larger one where a core's L2 cache holds
// kWideStripCache bytes or more: over many different letters the strips of all numbers
// together would be narrow, and each step's fixed cost would show (over 100 and over 255
// letters at 10^6 letters, 512 was 12–14 % faster on one thread than 256).
// Again: bench_count_big (default), over 255 letters.
inline constexpr std::size_t kLeastStrip = 256;
inline constexpr std::size_t kWideStrip = 512;
inline constexpr long kWideStripCache = 1L << 20;

// Letters of a tile: about kTileLettersPerNumber for every number, at most
// kTileLettersForNumbers, at least n / kTilesPerWord, within kLeastTile (kLeastSharedTile
// for a word of several threads) and kLongestTile. With many different letters each
// number's strip is used only now and then, and longer tiles use it more often while it is
// in the cache; a tile is also one pass over all the numbers and one hand-over from worker
// to worker, so tiles are long, and longer for long words, whose numbers outgrow the shared
// cache. A word for one thread has no hand-overs; there the tiles over few letters stay
// short, since the top of R, which bounds a slowly growing count, is taken at the end of
// each tile (at 10^4 letters over one letter a quarter fewer instructions).
// Again: bench_count_big (default) and bench_count_short.
inline constexpr std::size_t kTileLettersPerNumber = 128;
inline constexpr std::size_t kTileLettersForNumbers = 16384;
inline constexpr std::size_t kTilesPerWord = 256;
inline constexpr std::size_t kLeastTile = 1024;
inline constexpr std::size_t kLeastSharedTile = 4096;
inline constexpr std::size_t kLongestTile = 32768;

// Words of kTailFrom tiles or more have their last kTailTiles tiles cut in kTailCut each:
// at the end of a word the workers finish one after another, each a tile behind the one
// below, and shorter last tiles shorten that wait.
// Again: bench_count_big --scaling.
inline constexpr std::size_t kTailFrom = 16;
inline constexpr std::size_t kTailTiles = 8;
inline constexpr std::size_t kTailCut = 4;

// Stores of the letter-by-letter count from this many bytes go on large pages: each
// letter's step touches a strip of every number in turn, hundreds of pages apart over many
// letters, and large pages spare the address translations that misses on small ones cost
// (at 10^6 letters over 255, 7 % of a count on one thread).
// Again: bench_count_big (default), over 255 letters.
inline constexpr std::size_t kLargeStoreBytes = std::size_t{1} << 20;

// --- Progress models ------------------------------------------------------------------

// The join of both ends: a product of numbers of `limbs` limbs and their conversions take
// about kJoinWorkPerLimb × limbs × log2(limbs) steps of the letter-by-letter count over one
// limb (measured from 2·10^4 to 2·10^5 limbs), the final decimal conversion about two of
// them.
// Again: no benchmark prints the join alone; bench_count_big --ends times the counts it
// ends.
inline constexpr double kJoinWorkPerLimb = 400.0;

// The product tree: its final decimal conversion takes about as long as this many
// products at the top.
// Again: bench_count_tree --part1.
inline constexpr std::uint64_t kTreeConversionProducts = 20;

// --- The decimal conversion on several threads (decimal_conversion.h) --------------------

// Pieces of at most this many limbs of 10^9 (147 thousand digits) go to GMP's conversion
// whatever the threads: below it the table and the cuts cost what the threads save. Beside
// the conversion that split once at 20000 limbs, in one process on 15 threads, 21 rounds
// each: with 4096, 0.90 times its speed at 7·10^5 bits and 1.26 times at 7·10^6.
// Again: bench_decimal_conversion.
inline constexpr std::size_t kDecimalLeastLeafLimbs = 16384;

// Pieces for each thread: threads that others slow down on a shared machine leave their
// last pieces to the rest.
// Again: bench_decimal_conversion.
inline constexpr std::size_t kDecimalLeavesPerThread = 8;

// Cuts whose low part has at least this many limbs of 10^9 divide through the reciprocal of
// their power of five (two products on their share of the threads) instead of GMP's
// division (one thread). On one thread the reciprocal's way is 1.13 to 1.21 times as fast
// from 2^15 to 2^20 limbs; below 2^17 the pieces are many, each on one thread, and the
// gain is a few hundredths of the conversion: not tuned further.
// Again: bench_decimal_conversion.
inline constexpr std::size_t kDecimalReciprocalLimbs = std::size_t{1} << 17;

// The first cut's quotient comes in this many parts, each by one division through a
// reciprocal a part wide: Newton's iteration for it is on the path that all else waits
// for and scales poorly, the parts' products are larger and scale better. Three against
// two: 0.73 to 0.80 s against 0.75 to 0.83 s at 10^8 bits on 15 CPUs, 0.80 to 0.86 s
// against 0.86 to 0.98 s on 8 (three rounds each, load 10 to 12).
// Again: bench_decimal_conversion.
inline constexpr std::size_t kDecimalTopParts = 3;
// The parts of the quotients of the level below the top, whose reciprocal is computed
// beside the first cut.
// Again: bench_decimal_conversion.
inline constexpr std::size_t kDecimalNextLevelParts = 2;
// The parts above from the first cut at this level on (its low part 2^20 limbs of 10^9,
// numbers from 3.1·10^7 bits); below, two parts at the top and whole quotients below it,
// as before (at 10^7 bits the parts were 0.9 to 0.95 times as fast, two rounds of five).
// Again: bench_decimal_conversion.
inline constexpr std::size_t kDecimalPartsLevel = 20;

// --- The large products (large_product.h) ----------------------------------------------

// From how many limbs of the smaller factor FLINT's FFT multiplies instead of GMP: on one
// thread, and on two or more (where its pool's threads share the transform). On one
// thread FLINT was 0.95 to 1.08 times as fast as GMP from 2^17 to 2^19 limbs and 0.54 to
// 0.93 times from 2^20 to 2^22 on a loaded machine (load 9 to 13 on 15 CPUs; 1.26 times
// at 1.6·10^6 limbs on a quiet one): one thread stays with GMP. On two threads FLINT
// passed GMP from 2^17 limbs (1.07 to 1.9 times, 1.4 to 2.3 at 2^18 to 2^21), on four
// from 2^16 (1.3 to 1.55), on 8 and 15 threads 1.7 to 3.5 times from 2^19.
// Again: bench_large_product.
inline constexpr std::size_t kLargeProductFftLimbs = kNever;
inline constexpr std::size_t kLargeProductThreadedFftLimbs = 131072;

// The products cut into pieces side by side (LargeProductInPieces): from how many limbs of
// the smaller factor, and from how many threads.
// Again: bench_large_product.
inline constexpr std::size_t kLargeProductPiecesLimbs = 262144;
inline constexpr unsigned kLargeProductPiecesThreads = 3;
// A factor twice as long as the other or more is cut in two, on two threads or more, from
// this many limbs of the shorter one.
inline constexpr std::size_t kLargeProductHalvesLimbs = 65536;
// Below kLargeProductPiecesLimbs, from this many limbs, products are cut (in two or in
// three) where they would run on one thread (GMP's product, FLINT's on two or three
// threads) or have at least kLargeProductSmallPiecesThreads threads, where FLINT's
// threaded transform scales worst.
// Again: bench_large_product.
inline constexpr std::size_t kLargeProductSmallPiecesLimbs = 16384;
inline constexpr unsigned kLargeProductSmallPiecesThreads = 9;
// Its pieces not cut further go to FLINT's threaded transform from this many limbs on four
// threads or more (1.4 to 2.2 times GMP at 2^16 limbs on 4 and 8 threads; from 2^15 on
// the conversion at 10^7 bits was no faster).
inline constexpr std::size_t kLargeProductFourThreadsFftLimbs = 65536;

// --- The full segments' products in pairs (count_paired_product.h) -----------------------

// From how many limbs per entry a full segment's products go in pairs: fewer products for
// more additions, which cost far less once the numbers are large.
// Again: bench_count_tree --part1.
inline constexpr std::size_t kPairedProductLimbs = 128;

// --- Transforms shared between a node's products (shared_transforms.h) ----------------

// By the terms of each sum (σ; the last for more), from how many limbs of the factors and
// up to how many the tree's full nodes ((x; Q_l) Q_r) transform each entry once instead of
// multiplying in pairs (PairedProduct). Measured on a full node against the products in
// pairs, a process each with the large blocks kept (bench_shared_transforms --kept), load
// 12 to 14 on 15 CPUs: on one thread over 2 letters 0.77 times as fast at 2000 limbs,
// 1.34 at 5000, 1.20 at 10^4, 1.47 at 2·10^4; over 3 0.84, 1.30, 1.54, 2.01; over 4
// 0.87, 1.41, 1.33, 1.64; over 6 1.26 at 5000 and 1.61 at 2·10^4, over 8 1.16 and 1.47;
// on 15 threads over 4 1.52 at 2·10^5 and 1.40 at 10^6. In the whole count of 10^8
// letters (a process each, turn about, load 8 to 17) from 5000 limbs 73–80 s of CPU
// against 81–88 over 4, 32–37 against 39–42 over 3, 13–14 against 14–15 over 2; at 10^9
// letters over 4 1.14 times as fast in all, 0.84 times the CPU time, peak 8.3–8.6 GB
// against 7.1–7.5 (docs/exact-count.md). Over 2 letters from 10^4, where the node's gain
// was surer.
// Again: bench_shared_transforms --sigma S --limbs N [--threads T] --kept, and --count N
// for the whole count; bench_billion --letters 4 with --cli of the build without them.
inline constexpr std::size_t kSharedTransformsFrom[] = {kNever, kNever, 10000, 5000, 5000};
inline constexpr std::size_t kSharedTransformsUpTo[] = {0, 0, kNever, kNever, kNever};
// The spines' nodes (x_l Q_r, (x_l; Q_l) y_r), which save about half of their transforms,
// from so many times those limbs; the top (x · y), which saves a quarter, from so many.
inline constexpr std::size_t kSharedTransformsSpineFactor = 2;
inline constexpr std::size_t kSharedTransformsTopFactor = 4;

// --- The product tree's decimal conversion made ahead (count_decimal_ahead.h) ----------

// The product tree's counts from this many limbs of 10^9 (9.4·10^6 digits) have the
// conversion's table and reciprocals made beside the tree (count_decimal_ahead.h); below,
// its chain takes a few hundredths of a second and the thread more than it saves.
// Again: bench_billion, and scripts/bench-count-file-against.sh for the shorter words.
inline constexpr std::size_t kDecimalAheadLimbs = std::size_t{1} << 20;
// The share of the tree's work (its model's) after which the table's thread runs at
// normal priority: the top three levels are about a tenth of it, and where every CPU was
// busy until then the table (6 s on one thread at 10^9 letters) must still be done by
// the tree's end, not waited for after it.
inline constexpr double kDecimalAheadHastenShare = 0.9;

}  // namespace exact_count::tuning
