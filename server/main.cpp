#include "ServerCli.h"

int main(int argc, char** argv)
{
    return RunServerCli(std::vector<std::string>(argv + 1, argv + argc));
}
