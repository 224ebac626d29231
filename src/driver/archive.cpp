#include "driver/archive.h"

namespace tolvy {

int runArchiver(int, char**) { return 0; }

}  // namespace tolvy
