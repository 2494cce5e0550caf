/*
 * Derives the run folder from the database directory's AbsolutePath result.
 */
#include "BrokerOptions.h"

#include "GtmEnvironment.h"

std::string BrokerRunDir(const std::string& dir)
{
    return AbsolutePath(dir) + "/run";
}
