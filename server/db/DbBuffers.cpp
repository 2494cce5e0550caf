/*
 * Fits the database's global buffers to the blocks in use. SizeGlobalBuffers reads the block size,
 * the used blocks and the present buffer count through mumps, has GlobalBuffersFor work out the
 * target, and runs mupip set only when the two counts differ.
 */
#include "DbBuffers.h"

#include "DbFiles.h"
#include "GtmEnvironment.h"
#include "Spawn.h"

#include <algorithm>
#include <sstream>

namespace {

constexpr long kLeastBuffers = 4096;
constexpr long kStep = 1024;
// GT.M's own upper bound of global buffers per region.
constexpr long kMostBuffers = 2097151;

} // namespace

long GlobalBuffersFor(long long blocks, long blockSize, long memoryMiB)
{
    // Rounds the used blocks plus a quarter up to a whole step: 10000 blocks give 12500, then
    // 13312 (13 steps).
    const long long wanted = (blocks + blocks / 4 + kStep - 1) / kStep * kStep;
    // Each buffer costs its block and about a tenth more for its control block.
    const long long affordable =
        blockSize > 0 ? memoryMiB * 1024LL * 1024LL / (blockSize + blockSize / 10) : kLeastBuffers;
    const long long n = std::min({wanted, affordable / kStep * kStep, 0LL + kMostBuffers});
    // The floor comes last and so beats the memory limit: 10 MiB with 4096-byte blocks affords
    // 2327 buffers, cut to 2048, yet 4096 is returned.
    return static_cast<long>(std::max<long long>(n, kLeastBuffers));
}

bool SizeGlobalBuffers(const std::string& dir, long memoryMiB, std::string* err, long* buffers)
{
    const std::string dist = GtmPaths().Dist;
    std::string out;
    const int rc = RunProgram(
        {dist + "/mumps", "-run", "%XCMD",
         "new x set x=$data(^ZEMO) write $$^%PEEKBYNAME(\"sgmnt_data.blk_size\",\"DEFAULT\"),"
         "\" \",$$^%PEEKBYNAME(\"sgmnt_data.trans_hist.total_blks\",\"DEFAULT\")"
         "-$$^%PEEKBYNAME(\"sgmnt_data.trans_hist.free_blocks\",\"DEFAULT\"),\" \","
         "$$^%PEEKBYNAME(\"sgmnt_data.n_bts\",\"DEFAULT\"),!"},
        "", &out);
    std::istringstream fields(out);
    long blockSize = 0, now = 0;
    long long blocks = 0;
    if (rc != 0 || !(fields >> blockSize >> blocks >> now)) {
        *err = "cannot read the size of the database in " + dir + ":\n" + out;
        return false;
    }
    const long target = GlobalBuffersFor(blocks, blockSize, memoryMiB);
    // Filled in before the change, so when mupip set fails the caller still has the count in
    // force.
    if (buffers)
        *buffers = now;
    if (target == now)
        return true;
    if (!db::Run({dist + "/mupip", "set", "-global_buffers=" + std::to_string(target), "-region",
                  "DEFAULT"},
                 "", err))
        return false;
    if (buffers)
        *buffers = target;
    return true;
}
