// The rest of a deleted FAT directory whose chain is gone: the clusters after
// its first that still hold entries going on from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "volume/vcb.h"

class FatCopy;

// How far past the last cluster found a deleted directory's next cluster is
// looked for, over clusters none of its entries claim yet.
constexpr uint64_t kContinuationWindowBytes = 8u << 20;
// How many other directories' first clusters the search passes over.
constexpr uint64_t kContinuationMaxOtherDirectories = 256;
// What the searches of one scan may look at in all, and what each may look
// at once that is spent: a volume of many deleted folders costs a bounded
// number of reads, not its folders times the window.
constexpr uint64_t kContinuationScanBudgetBytes = 256u << 20;
constexpr uint64_t kContinuationSpentWindow = 16;

// The rest of a deleted directory whose chain is gone, read after its first
// cluster(s) `read`: the clusters that follow, while they hold directory
// entries that go on from there and the FAT marks them free. Passed over on
// the way: the clusters the directory's own entries give to its files and
// subdirectories, a cluster that is the whole first cluster of another
// directory (it ends in it; at most kContinuationMaxOtherDirectories of
// them), clusters the FAT gives to live files, and,
// within a window, free clusters no entry claims yet. Those last are the data
// of files whose entries are in the clusters still to come (a directory that
// grew while files were written into it continues after their data): the
// directory clusters found after them are taken only when, together, they
// claim every one of them; otherwise they are dropped and the directory ends
// before them. A cluster that is neither, no directory cluster within the
// window, and the end-of-directory mark end the directory. At most `limit`
// clusters are taken, and no more than the window and `limit` together are
// looked at.
// `clusters` and `read` grow by what is taken; `fat` is the volume's FAT copy
// (opened), `vcb` the volume read. A cluster that cannot be read throws as
// Read_Cluster does; what was taken before it stays.
// `budget`: the clusters the scan's searches may still look at (see
// kContinuationScanBudgetBytes); each cluster looked at is taken from it, and
// once it is 0 a search looks at kContinuationSpentWindow clusters at most.
void ReadDirectoryContinuation(VCB& vcb, const FatCopy& fat, std::vector<uint32_t>& clusters, std::vector<uint8_t>& read,
                               size_t limit, uint64_t& budget);
