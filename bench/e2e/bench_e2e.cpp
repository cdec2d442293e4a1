// Prints the admin database schema the tests build their stores with, so
// that run.sh builds its templates with the same one.
#include <cstdio>

#include "support/CorvaneFixtures.h"

int main() { return std::puts(testing_support::kAdminSchema) < 0 ? 1 : 0; }
