// How the program's heap treats large blocks.
#pragma once

// Blocks of 1 MiB and more get pages of their own, which go back to the
// system as soon as they are freed. Called once, at program start.
void ReturnLargeBlocksAtOnce();
