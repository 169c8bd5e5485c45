// Connects the tool's port primitives (host_cpu.cpp) to the ATA channel model
// that holds the image, so the kernel's driver and file system run over it.
#pragma once

namespace fake {
class FakeAta;
}

namespace zarud_tool {
// Routes the primary ATA ports to `channel` (nullptr: an empty bus).
void attach_channel(fake::FakeAta* channel);
}  // namespace zarud_tool
