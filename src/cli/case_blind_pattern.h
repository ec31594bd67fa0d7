// Wildcard patterns that match names whatever the case of their letters.
#pragma once

#include <string>
#include <string_view>

namespace sondrel {

// `pattern` with every ASCII letter matching either case: "*.vox" becomes
// "*.[vV][oO][xX]", "[a-c]*" becomes "[a-cA-C]*". Character classes such as
// [:digit:] and the other wildcards are kept as they are; a '[' that no ']'
// closes is escaped, since it stands for itself.
std::string case_blind_pattern(std::string_view pattern);

}  // namespace sondrel
