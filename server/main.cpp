#include "ServerCli.h"

#include <string>
#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // Our own children are started through /proc/self/exe (Spawn.h), which would name them
    // "exe": each takes the name of the program its command line gives.
    if (argc > 0) {
        const std::string path = argv[0];
        ::prctl(PR_SET_NAME, path.substr(path.rfind('/') + 1).substr(0, 15).c_str());
    }
    return RunServerCli(std::vector<std::string>(argv + 1, argv + argc));
}
