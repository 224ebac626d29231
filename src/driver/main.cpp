// tolvy: entry point.
#include "driver/archive.h"

int main(int argc, char** argv) { return tolvy::runArchiver(argc, argv); }
