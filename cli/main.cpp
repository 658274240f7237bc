#include <cstdio>

int main()
{
    std::puts("torvex-cli");
    return 0;
}
