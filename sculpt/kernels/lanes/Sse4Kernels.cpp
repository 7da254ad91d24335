// Compiles the shared kernels for SSE4.1, with 128-bit vectors.
#define KERNEL_TARGET "sse4.1"
#define KERNEL_VECTOR_BITS 128
#define KERNEL_TABLE kSse4Kernels
#include "sculpt/kernels/lanes/KernelBuild.inl"
