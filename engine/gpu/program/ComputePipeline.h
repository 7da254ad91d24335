#pragma once

namespace morvane {

class ComputeProgram;

/// Whether the program's pipeline is made, so that its first dispatch waits for no compiler. If it is not, it is made
/// on the thread pool from now on. Any thread.
bool computePipelineReady(const ComputeProgram& program);

} // namespace morvane
