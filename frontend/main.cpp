// Program entry. The full start-up order grows here as the subsystems arrive.
#include <cstdio>

int main(int /*argc*/, char** /*argv*/)
{
    std::printf("Quarvo version SVN\n");
    return 0;
}
