// LeakSanitizer: the GPU driver's own allocations are not ours.
#include "platform/testkit/lsan.hpp"
