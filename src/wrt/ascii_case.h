// ASCII case folding shared by the text transform and the transform
// factory: names of dictionaries and extensions compare this way.
#pragma once
#include <string>

namespace tolvy {

// Equal length and equal bytes after 'A'..'Z' are folded to lower case;
// other bytes compare as they are.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace tolvy
