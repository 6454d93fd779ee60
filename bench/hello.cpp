// The floor of the local rows of make bench: starting a C++ program that prints a line, linked
// the way the plugin is (bench/CMakeLists.txt), so that a ratio against it shows what the
// plugin's own work costs and not what its kind of link costs.
#include <cstdio>

int main() { std::puts("hello"); }
