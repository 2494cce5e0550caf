#pragma once

// The data region's global buffers sized to the database: enough to hold every block it uses
// and a quarter more for growth, in steps of 1,024, never fewer than GT.M's 4,096 and never more
// than the memory given allows. GT.M changes them only while no process has the database open
// (mupip set -global_buffers), so init, upgrade, seed and serve's start do it.

#include <string>

inline constexpr long kDefaultBufferMemoryMiB = 1024;

// The buffer count for a database of blocks blocks of blockSize bytes within memoryMiB.
long GlobalBuffersFor(long long blocks, long blockSize, long memoryMiB);

// Sizes the buffers of the database in dir (absolute; GT.M's environment set for it).
// *buffers (optional): the count it has afterwards. False with a reason (e.g. the database is
// in use), having changed nothing.
bool SizeGlobalBuffers(const std::string& dir, long memoryMiB, std::string* err,
                       long* buffers = nullptr);
