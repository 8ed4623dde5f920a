// The quarvo program.
#include "frontend/program_entry.h"

int main(int argc, char** argv)
{
    return FRONTEND_Main(argc, argv);
}
