// LeakSanitizer: the GPU driver's own allocations are not ours (the recomposition and start-up
// tests compose on the GPU compositor, lavapipe here).
#include "platform/testkit/lsan.hpp"
